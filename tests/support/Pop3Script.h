// Shared pieces of the POP3 client tests against the scripted server.
#pragma once

#include "ExceptionMessage.h"
#include "IdPOP3.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using S = ScriptStep;

// The steps joined in order.
inline std::vector<ScriptStep> Steps(std::initializer_list<std::vector<ScriptStep>> parts)
{
    std::vector<ScriptStep> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A greeting and an accepted USER / PASS login of alice.
inline std::vector<ScriptStep> Login(const std::string& greeting = "+OK ready")
{
    return {S::SendLine(greeting), S::Expect("USER alice"), S::SendLine("+OK"), S::Expect("PASS secret"),
        S::SendLine("+OK logged in")};
}

// The client's QUIT, its reply and the close at the end of a session.
inline std::vector<ScriptStep> Quit()
{
    return {S::Expect("QUIT"), S::SendLine("+OK bye"), S::ExpectClose()};
}

// The QUIT of a refused login, whose reply the client does not wait for.
inline std::vector<ScriptStep> QuitUnanswered()
{
    return {S::Expect("QUIT"), S::ExpectClose()};
}

// A client set up for alice at the server's port.
inline void Configure(TIdPOP3& client, const ScriptedServer& server)
{
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.SetUsername("alice");
    client.SetPassword("secret");
}
