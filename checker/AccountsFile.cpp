#include "AccountsFile.h"

#include "FileWrite.h"
#include "TextFile.h"
#include "UserFolders.h"

#include <array>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr int LinesPerAccount = 5;

std::string PasswordLine(const TAccountEntry& entry, const TPasswordProtection& protection)
{
    if (entry.PasswordUnreadable)
        return entry.ProtectedPassword;
    return protection.Protect(entry.Account.Password, entry.Account.Address);
}

// The field names and values of an account, in the order of its lines.
std::array<std::pair<const char*, const std::string*>, LinesPerAccount> Fields(const TAccountEntry& entry)
{
    const TPOP3Rec& account = entry.Account;
    return {{{"address", &account.Address}, {"server", &account.Host}, {"user name", &account.User},
        {"password", &account.Password}, {"port", &entry.PortLine}}};
}

// The text with each character the file cannot keep named, so that a message
// shows it instead of ending at a NUL.
std::string Visible(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        switch (c) {
        case '\0': shown += "<NUL>"; break;
        case '\r': shown += "<CR>"; break;
        case '\n': shown += "<LF>"; break;
        case '\x1a': shown += "<Ctrl+Z>"; break;
        default: shown += c;
        }
    }
    return shown;
}

// Why the account cannot be written, naming it and its fields that the file
// cannot keep; empty when it can. The values are not shown: one may be the
// password.
std::string WhyNotWritable(const TAccountEntry& entry)
{
    std::vector<const char*> bad;
    for (const auto& [name, value] : Fields(entry)) {
        if (!IsValidAccountField(*value))
            bad.push_back(name);
    }
    if (bad.empty())
        return {};
    std::string names = bad.front();
    for (size_t k = 1; k < bad.size(); ++k)
        names += std::string(k + 1 == bad.size() ? " and " : ", ") + bad[k];
    return "The account \"" + Visible(entry.Account.Address) + "\" is not saved: its " + names
        + (bad.size() == 1 ? " holds" : " hold")
        + " a NUL, a line break or a Ctrl+Z, which the accounts file cannot keep. Correct it in the account's "
          "properties.";
}

} // namespace

std::string AccountsFilePath()
{
    return UserFilePath(TUserFolder::Config, "korvendo", "accounts.dat");
}

void ReadAccountsFile(const std::string& path, const TPasswordProtection& protection,
    std::vector<TAccountEntry>& entries)
{
    entries.clear();
    std::vector<std::string> lines;
    std::optional<EInOutError> failure;
    try {
        TTextFileReader reader(path);
        std::string_view line;
        while (reader.ReadLine(line))
            lines.emplace_back(line);
        reader.Close();
    } catch (const EInOutError& error) {
        if (error.ErrorCode == ioFileNotFound)
            return;
        failure.emplace("Cannot read the accounts file " + path + ": " + error.Message(), error.ErrorCode);
        // Of an account cut short only some lines were read: the others
        // would read as empty values it does not have.
        lines.resize(lines.size() - lines.size() % LinesPerAccount);
    }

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
    if (failure)
        throw *failure;
}

void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection)
{
    std::string text;
    std::string notSaved;
    for (const TAccountEntry& entry : entries) {
        if (const std::string why = WhyNotWritable(entry); !why.empty()) {
            notSaved += (notSaved.empty() ? "" : "\n") + why;
            continue;
        }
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

    // Through a link, as a dotfiles folder keeps it, the file it names is written.
    TFileOverwrite file(path, 0600, true);
    file.Write(text);
    file.Commit();
    if (!notSaved.empty())
        throw Exception(notSaved);
}

void TAccountsFile::Read(std::vector<TAccountEntry>& entries, TPasswordProtection& protection)
{
    try {
        ReadAccountsFile(FPath, protection, entries);
    } catch (const EInOutError&) {
        FReadFailed = true;
        throw;
    }
    if (protection.KeyFileBesideStore()) {
        Write(entries, protection);
        protection.RemoveKeyFile();
    }
}

void TAccountsFile::Write(const std::vector<TAccountEntry>& entries, const TPasswordProtection& protection) const
{
    if (FReadFailed)
        throw Exception("The accounts file " + FPath
            + " could not be read at start, so it is not written over in this run: the change is kept only "
              "until Korvendo ends.");
    WriteAccountsFile(FPath, entries, protection);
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
        entry.ProtectedPassword =
            TPasswordProtection::KeptLine(edited.ProtectedPassword, edited.Account.Address, account.Address);
        entry.PasswordUnreadable = true;
    }
    return entry;
}

bool IsValidAccountField(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string_view::npos;
}
