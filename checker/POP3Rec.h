// One POP3 account as the program passes it on: what the account dialog
// fills, the accounts file keeps and a check connects with.
#pragma once

#include <cstdint>
#include <string>

// Copied by value.
struct TPOP3Rec {
    std::string Address;
    std::string Host;
    std::string User;
    std::string Password;
    int32_t Port = 0;
};
