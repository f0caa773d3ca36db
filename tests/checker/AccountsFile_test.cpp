// Reading the accounts file as files written anywhere are, and writing it
// whole, atomically and with protected passwords.
#include "AccountsFile.h"
#include "ExceptionMessage.h"
#include "LayoutFile.h"
#include "Prerequisite.h"
#include "RestrictedFiles.h"
#include "ScopedEnvironment.h"
#include "ScopedUmask.h"
#include "SmallDisk.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using TLines = std::array<std::string, 5>;

// The key bytes run seed, seed + 1, and so on, each cut to a byte, so KeyOf(1) and KeyOf(99) give
// two different keys: one that writes a file and one that then cannot read its passwords.
TPasswordProtection::TKey KeyOf(unsigned char seed)
{
    TPasswordProtection::TKey key{};
    for (size_t k = 0; k < key.size(); ++k)
        key[k] = static_cast<unsigned char>(seed + k);
    return key;
}

const TPasswordProtection kProtection(KeyOf(1));
const TPasswordProtection kOtherProtection(KeyOf(99));

// Turns the out-parameter of ReadAccountsFile into a return value.
std::vector<TAccountEntry> ReadBack(const std::string& path, const TPasswordProtection& protection)
{
    std::vector<TAccountEntry> entries;
    ReadAccountsFile(path, protection, entries);
    return entries;
}

TLines LinesOf(const TAccountEntry& entry)
{
    // The five lines of one account in the order the file holds them: address, host, user,
    // password, port line.
    return {entry.Account.Address, entry.Account.Host, entry.Account.User, entry.Account.Password, entry.PortLine};
}

struct ReadCase {
    const char* Name;
    std::string Bytes;
    std::vector<TLines> Expected;
};

class ReadAccountsTest : public testing::TestWithParam<ReadCase> {
protected:
    TTestFolder FFolder{"kv-accounts-"};
};

// The bytes are written raw, read back with the same key, and each account's password must be
// readable.
TEST_P(ReadAccountsTest, Gives)
{
    const auto path = FFolder / "accounts.dat";
    WriteFile(path, GetParam().Bytes);
    const auto entries = ReadBack(path.string(), kProtection);
    std::vector<TLines> lines;
    for (const TAccountEntry& entry : entries) {
        EXPECT_FALSE(entry.PasswordUnreadable);
        lines.push_back(LinesOf(entry));
    }
    EXPECT_EQ(lines, GetParam().Expected);
}

// A 200000-byte host line must come back whole.
const std::string kLongLine(200000, 'h');

// The cases show that the lines are split into groups of five with missing lines empty: seven
// lines give two accounts, a single extra empty line gives an account of empty fields, and a
// Ctrl+Z in a line ends both the line and the file.
INSTANTIATE_TEST_SUITE_P(Files, ReadAccountsTest,
    testing::Values(ReadCase{"EmptyFileHasNoAccounts", "", {}},
        ReadCase{"CrLfLines", "a@x\r\nhost\r\nuser\r\npw\r\n110\r\n", {{"a@x", "host", "user", "pw", "110"}}},
        ReadCase{"LfLines", "a@x\nhost\nuser\npw\n995\n", {{"a@x", "host", "user", "pw", "995"}}},
        ReadCase{"LoneCrIsDropped", "a@\rx\r\nhost\r\nuser\r\np\rw\r\n110\r\n",
            {{"a@x", "host", "user", "pw", "110"}}},
        ReadCase{"CtrlZEndsTheFile", "a@x\r\nhost\r\nuser\r\npw\r\n110\r\n\x1a" "b@x\r\nmore\r\n",
            {{"a@x", "host", "user", "pw", "110"}}},
        ReadCase{"CtrlZInsideALineEndsIt", "a@x\r\nho\x1ast\r\n", {{"a@x", "ho", "", "", ""}}},
        ReadCase{"SevenLinesGiveTwoAccounts", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n",
            {{"1", "2", "3", "4", "5"}, {"6", "7", "", "", ""}}},
        ReadCase{"EmptyLineAfterTheLastAccountAddsAnEmptyOne", "a@x\r\nhost\r\nuser\r\npw\r\n110\r\n\r\n",
            {{"a@x", "host", "user", "pw", "110"}, {"", "", "", "", ""}}},
        ReadCase{"LastLineWithoutItsEnd", "a@x\r\nhost\r\nuser\r\npw\r\n110", {{"a@x", "host", "user", "pw", "110"}}},
        ReadCase{"LinesHaveNoLengthLimit", "a@x\r\n" + kLongLine + "\r\nuser\r\npw\r\n110\r\n",
            {{"a@x", kLongLine, "user", "pw", "110"}}},
        ReadCase{"PortLineIsKeptAsRead", "a@x\r\nhost\r\nuser\r\npw\r\n 11x\r\n", {{"a@x", "host", "user", "pw", " 11x"}}}),
    [](const testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.Name); });

class AccountsFileTest : public testing::Test {
protected:
    // The program's folder is not made in advance, so the missing-file test finds neither folder
    // nor file.
    std::string Path() const { return (FFolder / "korvendo" / "accounts.dat").string(); }
    TTestFolder FFolder{"kv-accounts-"};
};

TEST_F(AccountsFileTest, MissingFileHasNoAccounts)
{
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(ReadBack(Path(), kProtection).empty());
}

TEST_F(AccountsFileTest, WrittenFileReadsBackWithProtectedPasswordsAndMode0600)
{
    // The mode is the file's own, not what the common umask would give it.
    const TScopedUmask mask(022);
    TPOP3Rec first{"ann@example.org", "pop.example.org", "ann", "s3cret pass", 110};
    TPOP3Rec second{"bob@example.org", "10.0.0.1", "bob", "", 995};
    WriteAccountsFile(Path(), {EntryFromAccount(first), EntryFromAccount(second)}, kProtection);

    struct stat status {};
    ASSERT_EQ(::stat(Path().c_str(), &status), 0);
    // A umask of 022 would give a new file 0644, so 0600 shows that the mode is set for the file
    // itself.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // A single entry in the folder means no temporary copy was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "korvendo"), {}), 1);

    const std::string bytes = ReadFile(Path());
    // The password must not appear in plain text anywhere in the file.
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    // The address line is stored readable, ended by CR LF.
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n") + 2), "ann@example.org\r\n");

    const auto entries = ReadBack(Path(), kProtection);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(LinesOf(entries[0]), (TLines{"ann@example.org", "pop.example.org", "ann", "s3cret pass", "110"}));
    EXPECT_EQ(LinesOf(entries[1]), (TLines{"bob@example.org", "10.0.0.1", "bob", "", "995"}));
    // The port line "995" becomes port 995 only when the account is taken for use.
    EXPECT_EQ(AccountToUse(entries[1]).Port, 995);
}

// A dotfiles folder keeps the file elsewhere and links to it: the linked
// file receives the accounts, and the link stays.
TEST_F(AccountsFileTest, LinkedFileIsWrittenThroughItsLink)
{
    const TScopedUmask mask(022);
    std::filesystem::create_directories(FFolder / "dotfiles");
    std::filesystem::create_directories(FFolder / "korvendo");
    const auto linked = FFolder / "dotfiles" / "accounts.dat";
    WriteFile(linked, "old@example.org\r\nhost\r\nold\r\npw\r\n110\r\n");
    std::filesystem::create_symlink(linked, Path());
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110})}, kProtection);
    // The link itself must remain a link, not be replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(Path()));
    EXPECT_TRUE(ReadFile(linked).starts_with("ann@example.org\r\nhost\r\nann\r\n"));
    // The linked file ends with mode 0600 even though it was made under umask 022.
    EXPECT_EQ(std::filesystem::status(linked).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "dotfiles"), {}), 1);
    // One entry in each folder: no copy left beside the link or beside the linked file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "korvendo"), {}), 1);
}

TEST_F(AccountsFileTest, EmptyListIsAnEmptyFile)
{
    WriteAccountsFile(Path(), {}, kProtection);
    // An empty list writes zero bytes, not even a line end.
    EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(AccountsFileTest, PlainPasswordLinesAreReadAndRewrittenProtected)
{
    std::filesystem::create_directories(FFolder / "korvendo");
    // A password line written in plain, with no protection prefix.
    WriteFile(Path(), "ann@example.org\r\nhost\r\nann\r\nplain-pw\r\n110\r\n");
    auto entries = ReadBack(Path(), kProtection);
    ASSERT_EQ(entries.size(), 1U);
    // The plain line is taken as the password itself.
    EXPECT_EQ(entries[0].Account.Password, "plain-pw");
    WriteAccountsFile(Path(), entries, kProtection);

    const std::string bytes = ReadFile(Path());
    EXPECT_EQ(bytes.find("plain-pw"), std::string::npos);
    // After rewriting, the password line carries the protection prefix instead of the plain text.
    EXPECT_NE(bytes.find(std::string(TPasswordProtection::ProtectedLinePrefix)), std::string::npos);
    EXPECT_EQ(ReadBack(Path(), kProtection).at(0).Account.Password, "plain-pw");
}

TEST_F(AccountsFileTest, ProtectedLineOfAnotherKeyIsKeptByteForByte)
{
    // Written with the other key, so kProtection cannot recover the password.
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110})}, kOtherProtection);
    const std::string written = ReadFile(Path());

    const auto entries = ReadBack(Path(), kProtection);
    ASSERT_EQ(entries.size(), 1U);
    // The entry is marked unreadable, its password is empty, and its stored line is still in
    // protected form.
    EXPECT_TRUE(entries[0].PasswordUnreadable);
    EXPECT_EQ(entries[0].Account.Password, "");
    EXPECT_TRUE(TPasswordProtection::IsProtectedLine(entries[0].ProtectedPassword));
    try {
        // Using the account raises EPasswordUnreadable with a message that asks for the password
        // again.
        AccountToUse(entries[0]);
        ADD_FAILURE() << "the account was usable";
    } catch (const EPasswordUnreadable& e) {
        EXPECT_EQ(e.Message(), "Heslo tohoto účtu nelze na tomto počítači přečíst; zadejte ho znovu.");
    }

    WriteAccountsFile(Path(), entries, kProtection);
    // Writing with a key that cannot read the line keeps the line as stored, so the file is
    // unchanged byte for byte.
    EXPECT_EQ(ReadFile(Path()), written);
    // The key that wrote the line can still read the password afterwards.
    EXPECT_EQ(ReadBack(Path(), kOtherProtection).at(0).Account.Password, "pw");
}

TEST_F(AccountsFileTest, PortThatIsNoIntegerFailsOnlyWhenUsed)
{
    std::filesystem::create_directories(FFolder / "korvendo");
    // Seven lines: the first account's port line is "5", the second has none and so an empty port
    // line.
    WriteFile(Path(), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
    const auto entries = ReadBack(Path(), kProtection);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(AccountToUse(entries[0]).Port, 5);
    try {
        AccountToUse(entries[1]);
        ADD_FAILURE() << "the empty port converted";
    } catch (const EConvertError& e) {
        // The empty port fails as StrToInt fails on an empty text, and only when the account is
        // used.
        EXPECT_EQ(e.Message(), "'' is not a valid integer value");
    }
}

TEST_F(AccountsFileTest, AccountThatCannotBeKeptIsNamedAndTheOthersAreSaved)
{
    const TAccountEntry withNul =
        EntryFromAccount({std::string("ann\0@example.org", 16), "host", std::string("a\0nn", 4), "pw", 110});
    const TAccountEntry plain = EntryFromAccount({"bob@example.org", "host", "bob", "pw", 995});
    const TAccountEntry withLineBreak = EntryFromAccount({"carl@example.org", "ho\nst", "carl", "p\rw", 110});
    const std::string message =
        MessageOf<Exception>([&] { WriteAccountsFile(Path(), {withNul, plain, withLineBreak}, kProtection); });
    // The message has one line per refused account, names the fields at fault, and shows the NUL
    // as <NUL>.
    EXPECT_EQ(message,
        "Účet „ann<NUL>@example.org“ se neuložil: jeho adresa a uživatelské jméno obsahují znak NUL, konec řádku "
        "nebo Ctrl+Z, které soubor účtů neuchová. Opravte to ve vlastnostech účtu.\n"
        "Účet „carl@example.org“ se neuložil: jeho server a heslo obsahují znak NUL, konec řádku nebo Ctrl+Z, které "
        "soubor účtů neuchová. Opravte to ve vlastnostech účtu.");
    // The account without bad fields is saved despite the failure of the others.
    const auto entries = ReadBack(Path(), kProtection);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(LinesOf(entries[0]), (TLines{"bob@example.org", "host", "bob", "pw", "995"}));
    // One entry in the folder: nothing is left over from the failed accounts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "korvendo"), {}), 1);
}

TEST_F(AccountsFileTest, UnreadableFileIsNamedAndNeverWrittenOverInThatRun)
{
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110}),
                                  EntryFromAccount({"bob@example.org", "host", "bob", "pw", 110})},
        kProtection);
    const std::string before = ReadFile(Path());
    TAccountsFile file(Path());
    TPasswordProtection protection = kProtection;
    std::vector<TAccountEntry> entries;
    {
        // The file can be read again once this scope ends.
        const TUnreadableFile unreadable(Path());
        EXPECT_EQ(MessageOf<EInOutError>([&] { file.Read(entries, protection); }),
            "Soubor účtů " + Path() + " nelze přečíst: File access denied");
        // A failed read leaves the list empty.
        EXPECT_TRUE(entries.empty());
        entries.push_back(EntryFromAccount({"carl@example.org", "host", "carl", "pw", 110}));
        // After a failed read the file is refused for writing in the same run, even for a list
        // with accounts in it.
        EXPECT_EQ(MessageOf<Exception>([&] { file.Write(entries); }),
            "Soubor účtů " + Path()
                + " se při spuštění nepodařilo přečíst, proto se v tomto běhu nepřepisuje: změna zůstane jen do "
                  "ukončení programu Korvendo.");
    }
    // Once readable again, the file still holds what it had before.
    EXPECT_EQ(ReadFile(Path()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "korvendo"), {}), 1);
}

// Whatever ended the start before the file was read (another run holding
// it, say), the accounts in the list are not all of the file's.
TEST_F(AccountsFileTest, FileNeverReadIsNeverWrittenOver)
{
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110})}, kProtection);
    const std::string before = ReadFile(Path());
    TAccountsFile file(Path());
    // No Read was made on this TAccountsFile, and Write is refused just as after a failed read.
    EXPECT_EQ(MessageOf<Exception>([&] { file.Write({EntryFromAccount({"bob@example.org", "host", "bob", "pw", 110})}); }),
        "Soubor účtů " + Path()
            + " se při spuštění nepodařilo přečíst, proto se v tomto běhu nepřepisuje: změna zůstane jen do ukončení "
              "programu Korvendo.");
    EXPECT_EQ(ReadFile(Path()), before);
}

TEST_F(AccountsFileTest, FailedRenameRaisesAndLeavesNoCopyBehind)
{
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110})}, kProtection);
    const std::string before = ReadFile(Path());
    // A folder in place of the file: the rename over it fails after the copy is complete.
    const std::string blocked = (FFolder / "korvendo" / "blocked").string();
    // A folder with something inside it stands where the file would go.
    std::filesystem::create_directories(std::filesystem::path(blocked) / "inside");
    // The write fails as an EInOutError rather than leaving a half-written target.
    EXPECT_THROW(WriteAccountsFile(blocked, {}, kProtection), EInOutError);
    EXPECT_EQ(ReadFile(Path()), before);
    // Two entries, the accounts file and the blocked folder: no copy stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder / "korvendo"), {}), 2);
}

// A save the disk or the folder refuses names the file and says that the
// change was not saved; the file keeps the accounts it held.
struct SaveFailureCase {
    const char* Name;
    TSmallDisk::TKind Disk;
    // Full fills the disk after the first save, ReadOnly makes the folder read-only for the second
    // save, and None leaves the failure to the kind of disk.
    enum class TRefusal { Full, ReadOnly, None } Refusal;
    const char* Why;
};
// gtest prints a parameter through PrintTo, here by its name only.
void PrintTo(const SaveFailureCase& row, std::ostream* out) { *out << row.Name; }

class SaveFailureTest : public AccountsFileTest, public testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, NamesTheFileAndKeepsIt)
{
    const SaveFailureCase& row = GetParam();
    // A small disk is mounted on the program's folder for this test.
    const TSmallDisk disk(FFolder / "korvendo", row.Disk);
    // The test requires the mount, with disk.Why() as the reason given when it fails.
    KV_REQUIRE(disk.Mounted(), disk.Why());
    WriteAccountsFile(Path(), {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110})}, kProtection);
    const std::string before = ReadFile(Path());
    // More than the disk under a thinly provisioned one holds.
    const std::vector<TAccountEntry> changed = {EntryFromAccount({"ann@example.org", "host", "ann", "pw", 110}),
        EntryFromAccount({"bob@example.org", "host", "bob", std::string(1 << 20, 'p'), 110})};
    std::string message;
    if (row.Refusal == SaveFailureCase::TRefusal::ReadOnly) {
        // The folder is read-only only for the scope of this branch.
        const TReadOnlyFolder readOnly(FFolder / "korvendo");
        message = MessageOf<EInOutError>([&] { WriteAccountsFile(Path(), changed, kProtection); });
    } else {
        if (row.Refusal == SaveFailureCase::TRefusal::Full)
            disk.Fill();
        message = MessageOf<EInOutError>([&] { WriteAccountsFile(Path(), changed, kProtection); });
    }
    // The message names the path and gives the run-time reason in parentheses.
    EXPECT_EQ(message, "Soubor účtů " + Path() + " nelze zapsat (" + row.Why + "): změna se neuložila.");
    // After every kind of refusal the file keeps the accounts it held.
    EXPECT_EQ(ReadFile(Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Disks, SaveFailureTest,
    testing::Values(
        SaveFailureCase{"FullDisk", TSmallDisk::TKind::Tmpfs, SaveFailureCase::TRefusal::Full, "Disk full"},
        SaveFailureCase{
            "FullWhenWrittenBack", TSmallDisk::TKind::FullAtWriteBack, SaveFailureCase::TRefusal::None, "Disk full"},
        SaveFailureCase{
            "ReadOnlyFolder", TSmallDisk::TKind::Tmpfs, SaveFailureCase::TRefusal::ReadOnly, "File access denied"}),
    [](const testing::TestParamInfo<SaveFailureCase>& row) { return std::string(row.param.Name); });

// The accounts of the lines read: after a failed read an account cut short
// is left out, since its missing lines would read as empty values.
struct LinesCase {
    const char* Name;
    std::vector<std::string> Lines;
    bool Complete;
    std::vector<std::string> Addresses;
};
void PrintTo(const LinesCase& row, std::ostream* out) { *out << row.Name; }

class AccountsOfLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(AccountsOfLinesTest, Gives)
{
    std::vector<std::string> addresses;
    // With Complete set, the seven lines keep the cut-short second account; with it cleared, only
    // whole groups of five are kept, so one line alone gives none.
    for (const TAccountEntry& entry : AccountsOfLines(GetParam().Lines, GetParam().Complete, kProtection))
        addresses.push_back(entry.Account.Address);
    EXPECT_EQ(addresses, GetParam().Addresses);
}

INSTANTIATE_TEST_SUITE_P(Lines, AccountsOfLinesTest,
    testing::Values(LinesCase{"WholeFileKeepsTheLastAccountCutShort",
                        {"a@x", "h", "u", "p", "110", "b@x", "h"}, true, {"a@x", "b@x"}},
        LinesCase{"FailedReadLeavesTheAccountCutShortOut", {"a@x", "h", "u", "p", "110", "b@x", "h"}, false, {"a@x"}},
        LinesCase{"FailedReadKeepsWholeAccounts", {"a@x", "h", "u", "p", "110"}, false, {"a@x"}},
        LinesCase{"FailedReadOfOneLineKeepsNothing", {"a@x"}, false, {}}),
    [](const testing::TestParamInfo<LinesCase>& row) { return std::string(row.param.Name); });

TEST(AccountsFilePaths, LieInTheUsersConfigurationFolder)
{
    {
        // The inner braces restore the environment before the second half of the test.
        const ScopedEnvironment environment{{"XDG_CONFIG_HOME", "/tmp/kv-config"}, {"HOME", "/home/ann"}};
        // XDG_CONFIG_HOME is used as it stands when it holds an absolute path.
        EXPECT_EQ(AccountsFilePath(), "/tmp/kv-config/korvendo/accounts.dat");
        EXPECT_EQ(LayoutFilePath(), "/tmp/kv-config/korvendo/korvendo.ini");
    }
    // nullptr unsets the variable, so the paths fall back to HOME/.config.
    const ScopedEnvironment environment{{"XDG_CONFIG_HOME", nullptr}, {"HOME", "/home/ann"}};
    EXPECT_EQ(AccountsFilePath(), "/home/ann/.config/korvendo/accounts.dat");
    EXPECT_EQ(LayoutFilePath(), "/home/ann/.config/korvendo/korvendo.ini");
}

struct EditCase {
    const char* Name;
    bool Unreadable;
    std::string NewPassword;
    std::string Password;
    std::string ProtectedPassword;
    bool StaysUnreadable;
};
void PrintTo(const EditCase& row, std::ostream* out) { *out << row.Name; }

class EditedEntryTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditedEntryTest, Keeps)
{
    const EditCase& row = GetParam();
    // An unreadable entry starts with an empty password, as a read with a foreign key leaves it.
    TAccountEntry before = EntryFromAccount({"ann@example.org", "host", "ann", row.Unreadable ? "" : "old", 110});
    if (row.Unreadable) {
        // A line in the protected form, set by hand together with the flag.
        before.ProtectedPassword = "{KV-AES256GCM}c2VhbGVk";
        before.PasswordUnreadable = true;
    }
    // The edit changes the host and the port besides the password.
    const TAccountEntry entry = EditedEntry(before, {"ann@example.org", "host2", "ann", row.NewPassword, 995});
    EXPECT_EQ(LinesOf(entry), (TLines{"ann@example.org", "host2", "ann", row.Password, "995"}));
    EXPECT_EQ(entry.ProtectedPassword, row.ProtectedPassword);
    EXPECT_EQ(entry.PasswordUnreadable, row.StaysUnreadable);
}

// An unreadable password left empty in the edit keeps its stored line and stays unreadable; a new
// password replaces it; a readable password left empty becomes empty.
INSTANTIATE_TEST_SUITE_P(Passwords, EditedEntryTest,
    testing::Values(EditCase{"UnreadableLeftEmptyStaysAsStored", true, "", "", "{KV-AES256GCM}c2VhbGVk", true},
        EditCase{"UnreadableGivenAgainIsTheNewOne", true, "new", "new", "", false},
        EditCase{"ReadableLeftEmptyBecomesEmpty", false, "", "", "", false},
        EditCase{"ReadableChanged", false, "new", "new", "", false}),
    [](const testing::TestParamInfo<EditCase>& row) { return std::string(row.param.Name); });

struct FieldCase {
    const char* Name;
    std::string Text;
    bool Valid;
};

class AccountFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(AccountFieldTest, Is)
{
    // Only CR, LF, NUL and Ctrl+Z are refused; empty text, blanks, tabs and bytes above 127 are
    // accepted.
    EXPECT_EQ(IsValidAccountField(GetParam().Text), GetParam().Valid);
}

INSTANTIATE_TEST_SUITE_P(Fields, AccountFieldTest,
    testing::Values(FieldCase{"Plain", "pop.example.org", true}, FieldCase{"Empty", "", true},
        FieldCase{"BlanksAndTabs", " a\tb ", true}, FieldCase{"NonAscii", "p\xc5\x99" "ihl", true},
        FieldCase{"CarriageReturn", "a\rb", false}, FieldCase{"LineFeed", "a\nb", false},
        FieldCase{"Nul", std::string("a\0b", 3), false}, FieldCase{"CtrlZ", "a\x1a", false}),
    [](const testing::TestParamInfo<FieldCase>& row) { return std::string(row.param.Name); });

} // namespace
