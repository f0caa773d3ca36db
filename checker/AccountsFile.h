// Temporary stand-in for the accounts file of the checker's logic, to the
// agreed interface, until the logic branch is merged.
#pragma once

#include "PasswordProtection.h"
#include "udm.h"

#include <string>
#include <vector>

struct TAccountEntry {
    TPOP3Rec Account;
    std::string PortLine;
    std::string ProtectedPassword;
    bool PasswordUnreadable = false;
};

std::vector<TAccountEntry> ReadAccountsFile(const std::string& path, const TPasswordProtection& protection);
void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection);
std::string AccountsFilePath();
std::string LayoutFilePath();
