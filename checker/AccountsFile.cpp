/*
 * Reads and writes accounts.dat as five-line records. AccountsOfLines turns the file's lines into
 * entries, opening each password with the account's address; a line the key cannot open is kept as
 * read. WriteAccountsFile leaves out accounts with fields the file cannot keep, writes the rest
 * whole, and only then raises an error naming those left out. TAccountsFile keeps the protection
 * of a read that succeeded, and its writes need it. AccountToUse, EntryFromAccount and EditedEntry
 * convert between entries and the records the checker and the dialog use.
 */
#include "AccountsFile.h"

#include "FileWrite.h"
#include "TextFile.h"
#include "UserFolders.h"

#include <array>
#include <optional>

namespace {

constexpr int LinesPerAccount = 5;

// The unit's texts, in one place.
namespace Text {
const std::vector<std::string> FieldNames = {"adresa", "server", "uživatelské jméno", "heslo", "port"};
std::string CannotRead(const std::string& path, const std::string& why)
{
    return "Soubor účtů " + path + " nelze přečíst: " + why;
}
std::string CannotWrite(const std::string& path, const std::string& why)
{
    return "Soubor účtů " + path + " nelze zapsat (" + why + "): změna se neuložila.";
}
std::string NotWrittenOver(const std::string& path)
{
    return "Soubor účtů " + path
        + " se při spuštění nepodařilo přečíst, proto se v tomto běhu nepřepisuje: změna zůstane jen do ukončení "
          "programu Korvendo.";
}
std::string NotSaved(const std::string& address, const std::string& fields, size_t count)
{
    return "Účet „" + address + "“ se neuložil: jeho " + fields + (count == 1 ? " obsahuje" : " obsahují")
        + " znak NUL, konec řádku nebo Ctrl+Z, které soubor účtů neuchová. Opravte to ve vlastnostech účtu.";
}
} // namespace Text

// A password this key could not open is written back as the protected line it was read as, so that
// saving never loses it. Others are protected with the account's address, the same address
// Unprotect is given on reading.
std::string PasswordLine(const TAccountEntry& entry, const TPasswordProtection& protection)
{
    if (entry.PasswordUnreadable)
        return entry.ProtectedPassword;
    return protection.Protect(entry.Account.Password, entry.Account.Address);
}

// The values of an account, in the order of its lines and of Text::FieldNames.
std::array<const std::string*, LinesPerAccount> Fields(const TAccountEntry& entry)
{
    const TPOP3Rec& account = entry.Account;
    return {&account.Address, &account.Host, &account.User, &account.Password, &entry.PortLine};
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
    std::vector<std::string> bad;
    const auto fields = Fields(entry);
    // Fields and Text::FieldNames share one order, so k picks the name of the field that failed.
    for (size_t k = 0; k < fields.size(); ++k) {
        if (!IsValidAccountField(*fields[k]))
            bad.push_back(Text::FieldNames[k]);
    }
    if (bad.empty())
        return {};
    std::string names = bad.front();
    // For bad = {server, heslo, port} this builds "server, heslo a port". For two names it builds
    // "server a heslo".
    for (size_t k = 1; k < bad.size(); ++k)
        names += (k + 1 == bad.size() ? " a " : ", ") + bad[k];
    // The address goes through Visible so that a NUL in it does not cut the message short. The
    // count picks the singular or plural verb.
    return Text::NotSaved(Visible(entry.Account.Address), names, bad.size());
}

} // namespace

std::string AccountsFilePath()
{
    return UserFilePath(TUserFolder::Config, "korvendo", "accounts.dat");
}

std::vector<TAccountEntry> AccountsOfLines(std::vector<std::string> lines, bool complete,
    const TPasswordProtection& protection)
{
    // After a failed read, a last record cut short is dropped. For example, 12 lines read give 10
    // lines, which is two accounts.
    if (!complete)
        lines.resize(lines.size() - lines.size() % LinesPerAccount);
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
        // StrToIntDef gives 0 for a port line that is not an integer. PortLine keeps the text as
        // read, so a save writes it back unchanged.
        entry.Account.Port = StrToIntDef(entry.PortLine, 0);
        // When the key does not open the line, the line is kept byte for byte and marked
        // unreadable, and Account.Password stays empty.
        if (auto password = protection.Unprotect(record[3], entry.Account.Address)) {
            entry.Account.Password = std::move(*password);
        } else {
            entry.ProtectedPassword = std::move(record[3]);
            entry.PasswordUnreadable = true;
        }
    }
    return entries;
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
        // A missing file is no error: entries stays empty.
        if (error.ErrorCode == ioFileNotFound)
            return;
        // The error is held rather than rethrown here, so the accounts read before the failure
        // still reach entries. It is raised after they are stored.
        failure.emplace(Text::CannotRead(path, error.Message()), error.ErrorCode);
    }
    entries = AccountsOfLines(std::move(lines), !failure, protection);
    if (failure)
        throw *failure;
}

void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection)
{
    std::string text;
    std::string notSaved;
    for (const TAccountEntry& entry : entries) {
        // An account that cannot be written is skipped, but the others are still written. Each
        // reason goes on a line of its own.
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

    try {
        // The folder is created first, so a first save works where the folder does not exist yet.
        CreateFolderOf(path);
        // Through a link, as a dotfiles folder keeps it, the file it names is written.
        TFileOverwrite file(path, 0600, true);
        file.Write(text);
        file.Commit();
    } catch (const EInOutError& error) {
        // The error is raised again naming the file and saying the change was not saved, with the
        // same error code.
        throw EInOutError(Text::CannotWrite(path, error.Message()), error.ErrorCode);
    }
    // This is raised only after the commit, so the accounts that could be written are already
    // saved.
    if (!notSaved.empty())
        throw Exception(notSaved);
}

void TAccountsFile::Read(std::vector<TAccountEntry>& entries, const TPasswordProtection& protection)
{
    ReadAccountsFile(FPath, protection, entries);
    // The protection is set only after ReadAccountsFile returns without throwing. A read that
    // throws leaves it as it was.
    FProtection = protection;
    // The file is rewritten before the key file is removed. If the write throws, the removal is
    // not reached and the key file stays.
    if (FProtection->KeyFileBesideStore()) {
        Write(entries);
        FProtection->RemoveKeyFile();
    }
}

void TAccountsFile::Write(const std::vector<TAccountEntry>& entries)
{
    if (!FProtection)
        throw Exception(Text::NotWrittenOver(FPath));
    WriteAccountsFile(FPath, entries, *FProtection);
}

TPOP3Rec AccountToUse(const TAccountEntry& entry)
{
    TPOP3Rec account = entry.Account;
    // Unlike reading, this uses StrToInt, so a port line that is not an integer throws. It does so
    // before the password is checked.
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
    // This applies only when the old password could not be read and the dialog left the password
    // empty. The stored line is then carried over through KeptLine, given the old and the new
    // address.
    if (edited.PasswordUnreadable && account.Password.empty()) {
        entry.ProtectedPassword =
            TPasswordProtection::KeptLine(edited.ProtectedPassword, edited.Account.Address, account.Address);
        entry.PasswordUnreadable = true;
    }
    return entry;
}

bool IsValidAccountField(std::string_view text)
{
    // The set is built with length 4 so that the NUL belongs to it. A plain literal would end at
    // the NUL.
    return text.find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string_view::npos;
}
