#include "AccountsFile.h"

#include "FileWrite.h"
#include "TextFile.h"
#include "UserFolders.h"

#include <array>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr int LinesPerAccount = 5;

std::string PasswordLine(const TAccountEntry& entry, const TPasswordProtection& protection)
{
    if (entry.PasswordUnreadable)
        return entry.ProtectedPassword;
    return protection.Protect(entry.Account.Password, entry.Account.Address);
}

void CheckWritable(const TAccountEntry& entry)
{
    const TPOP3Rec& account = entry.Account;
    for (const std::string* field : {&account.Address, &account.Host, &account.User, &account.Password, &entry.PortLine}) {
        if (!IsValidAccountField(*field))
            throw Exception("The account \"" + account.Address
                + "\" holds a line break or a control character that the accounts file cannot keep.");
    }
}

} // namespace

std::string AccountsFilePath()
{
    return UserFilePath(TUserFolder::Config, "korvendo", "accounts.dat");
}

std::vector<TAccountEntry> ReadAccountsFile(const std::string& path, const TPasswordProtection& protection)
{
    std::vector<std::string> lines;
    try {
        TTextFileReader reader(path);
        std::string_view line;
        while (reader.ReadLine(line))
            lines.emplace_back(line);
        reader.Close();
    } catch (const EInOutError& error) {
        if (error.ErrorCode == ioFileNotFound)
            return {};
        throw;
    }

    std::vector<TAccountEntry> entries;
    // The end is looked at only before each account; lines past it read empty.
    for (size_t first = 0; first < lines.size(); first += LinesPerAccount) {
        std::array<std::string, LinesPerAccount> record;
        for (size_t k = 0; k < record.size() && first + k < lines.size(); ++k)
            record[k] = std::move(lines[first + k]);
        TAccountEntry& entry = entries.emplace_back();
        entry.Account.Address = std::move(record[0]);
        entry.Account.Host = std::move(record[1]);
        entry.Account.User = std::move(record[2]);
        entry.PortLine = std::move(record[4]);
        entry.Account.Port = StrToIntDef(entry.PortLine, 0);
        if (auto password = protection.Unprotect(record[3], entry.Account.Address)) {
            entry.Account.Password = std::move(*password);
        } else {
            entry.ProtectedPassword = std::move(record[3]);
            entry.PasswordUnreadable = true;
        }
    }
    return entries;
}

void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection)
{
    std::string text;
    for (const TAccountEntry& entry : entries) {
        CheckWritable(entry);
        for (const std::string& line : {entry.Account.Address, entry.Account.Host, entry.Account.User,
                 PasswordLine(entry, protection), entry.PortLine}) {
            text += line;
            text += "\r\n";
        }
    }

    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            throw InOutErrorFromSystem(error.value());
        ::chmod(folder.c_str(), 0700);
    }

    TFileReplacement file(path, 0600, true);
    file.Write(text);
    file.Commit();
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
    TAccountEntry entry;
    entry.Account = account;
    entry.PortLine = IntToStr(account.Port);
    return entry;
}

TAccountEntry EditedEntry(const TAccountEntry& edited, const TPOP3Rec& account)
{
    TAccountEntry entry = EntryFromAccount(account);
    if (edited.PasswordUnreadable && account.Password.empty()) {
        entry.ProtectedPassword = edited.ProtectedPassword;
        entry.PasswordUnreadable = true;
    }
    return entry;
}

bool IsValidAccountField(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string_view::npos;
}
