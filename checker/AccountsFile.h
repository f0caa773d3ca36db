// The accounts file "accounts.dat": five lines per account (address, host,
// user name, password, port), read as files written anywhere are, written
// whole and atomically with the passwords protected.
#pragma once

#include "POP3Rec.h"
#include "PasswordProtection.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One account as the list holds it.
struct TAccountEntry {
    // Address, host, user and password; Port is PortLine converted where it
    // is an integer, else 0 (PortLine is what counts).
    TPOP3Rec Account;
    // The port line as read, or the port as decimal text for an edited account.
    std::string PortLine;
    // A protected password line this user's key does not open, kept byte for
    // byte; Account.Password is empty then.
    std::string ProtectedPassword;
    bool PasswordUnreadable = false;
};

// "accounts.dat" in the program's folder "korvendo" of the user's
// configuration folder.
std::string AccountsFilePath();

// Fills entries with the accounts of the file. A line ends at LF or CR LF,
// any other CR is dropped, Ctrl+Z ends the file, and lines have no length
// limit. The end is tested only before each account: missing lines of the
// last one are empty. A missing file gives no accounts; one that cannot be
// read raises EInOutError naming the file, and entries then holds the
// accounts whose five lines were read before the failure.
void ReadAccountsFile(const std::string& path, const TPasswordProtection& protection,
    std::vector<TAccountEntry>& entries);
// The accounts of the file's lines, five lines each. After a read that failed
// (complete false) an account cut short is left out: only some of its lines
// were read, and the others would read as empty values it does not have.
std::vector<TAccountEntry> AccountsOfLines(std::vector<std::string> lines, bool complete,
    const TPasswordProtection& protection);
// Writes the file whole, with mode 0600, in place of the old one (the folder
// synced) or of the file it links to, creating the folder (mode 0700) when
// needed; a failure leaves the old file and raises EInOutError naming the
// file and saying that the change was not saved. An account with a field the file cannot keep is left out, and
// once the others are written an Exception names it and the field.
void WriteAccountsFile(const std::string& path, const std::vector<TAccountEntry>& entries,
    const TPasswordProtection& protection);

// The accounts file of one run: read at start, then written after every
// change, but only after a read that succeeded. A file this user cannot read
// (one left by a run as another user, say), or one that was not read at all
// (another run holds it), is then never replaced by the accounts that
// happened to be read; each change says so, and stays in the list until the
// program ends.
class TAccountsFile {
public:
    explicit TAccountsFile(std::string path) : FPath(std::move(path)) {}

    // ReadAccountsFile with the run's protection, which the writes then use.
    // When the protection has a key file beside the store's key, the file is
    // written at once, every password under the store's key, and the key
    // file is removed.
    void Read(std::vector<TAccountEntry>& entries, const TPasswordProtection& protection);
    // WriteAccountsFile, or, without a Read that succeeded, an Exception that
    // says the change is not saved.
    void Write(const std::vector<TAccountEntry>& entries);

private:
    std::string FPath;
    // Set by a Read that succeeded.
    std::optional<TPasswordProtection> FProtection;
};

// The record to check the account with: the port line converted (EConvertError
// "'%s' is not a valid integer value"), and EPasswordUnreadable for a password
// that could not be read.
TPOP3Rec AccountToUse(const TAccountEntry& entry);
// The entry of an account the dialog gave back: port as decimal text.
TAccountEntry EntryFromAccount(const TPOP3Rec& account);
// The entry of an account the dialog gave back for the entry it edited: as
// EntryFromAccount, but a password that could not be read and is left empty
// stays stored as it was, so that the account can be entered again later;
// under a new address it names the one it was protected for.
TAccountEntry EditedEntry(const TAccountEntry& edited, const TPOP3Rec& account);

// False for a text that holds CR, LF, NUL or Ctrl+Z: CR and LF would break
// the five-line records, Ctrl+Z would end the file, and a NUL cuts the value
// short wherever it is used as text.
bool IsValidAccountField(std::string_view text);
