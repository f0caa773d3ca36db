// Temporary stand-in for the accounts file and the password protection,
// until the logic branch brings them.
#include "AccountsFile.h"

#include "SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

EPasswordUnreadable::EPasswordUnreadable()
    : Exception("The password of this account cannot be read on this computer; enter it again.")
{
}

TPasswordProtection TPasswordProtection::ForCurrentUser() { return TPasswordProtection(TKey{}); }
TPasswordProtection::TPasswordProtection(const TKey& key, TKeySource source) : FKey(key), FSource(source) {}
std::string TPasswordProtection::Protect(std::string_view password, std::string_view) const
{
    return std::string(password);
}
std::optional<std::string> TPasswordProtection::Unprotect(std::string_view line, std::string_view) const
{
    return std::string(line);
}

std::string ConfigFilePath(const std::string& name)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config ? config : std::string(std::getenv("HOME")) + "/.config";
    return base + "/korvendo/" + name;
}
std::string AccountsFilePath() { return ConfigFilePath("accounts.dat"); }
std::string LayoutFilePath() { return ConfigFilePath("korvendo.ini"); }

std::vector<TAccountEntry> ReadAccountsFile(const std::string& path, const TPasswordProtection& protection)
{
    std::vector<TAccountEntry> entries;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return entries;
    auto next = [&] {
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    while (in.peek() != std::char_traits<char>::eof()) {
        TAccountEntry entry;
        entry.Account.Address = next();
        entry.Account.Host = next();
        entry.Account.User = next();
        entry.Account.Password = *protection.Unprotect(next(), entry.Account.Address);
        entry.PortLine = next();
        entry.Account.Port = StrToIntDef(entry.PortLine, 0);
        entries.push_back(entry);
    }
    return entries;
}

void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& entry : entries)
        out << entry.Account.Address << "\r\n" << entry.Account.Host << "\r\n" << entry.Account.User << "\r\n"
            << protection.Protect(entry.Account.Password, entry.Account.Address) << "\r\n" << entry.PortLine
            << "\r\n";
    if (!out.flush())
        throw EInOutError("I/O error 5", 5);
}

TPOP3Rec AccountToUse(const TAccountEntry& entry)
{
    TPOP3Rec account = entry.Account;
    account.Port = StrToInt(entry.PortLine);
    if (entry.PasswordUnreadable)
        throw EPasswordUnreadable();
    return account;
}

TAccountEntry EntryFromAccount(const TPOP3Rec& account)
{
    return {account, std::to_string(account.Port), {}, false};
}
