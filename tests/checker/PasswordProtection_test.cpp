// Password lines protected with the user's key, and where that key is kept:
// the secret store (a private gnome-keyring on a private session bus), the
// key file where there is no store, or nowhere while a store gives no key.
#include "AccountsFile.h"
#include "ExceptionMessage.h"
#include "PasswordProtection.h"
#include "Prerequisite.h"
#include "ScopedEnvironment.h"
#include "TestFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

TPasswordProtection::TKey KeyOf(unsigned char seed)
{
    TPasswordProtection::TKey key{};
    key.fill(seed);
    return key;
}

TEST(PasswordProtection, ProtectedLineOpensOnlyWithItsKeyAndAddress)
{
    const TPasswordProtection protection(KeyOf(7));
    const std::string line = protection.Protect("pässword 1", "ann@example.org");
    EXPECT_TRUE(TPasswordProtection::IsProtectedLine(line));
    EXPECT_EQ(line.find("pässword"), std::string::npos);
    EXPECT_EQ(protection.Unprotect(line, "ann@example.org"), "pässword 1");
    EXPECT_EQ(protection.Unprotect(line, "bob@example.org"), std::nullopt);
    EXPECT_EQ(TPasswordProtection(KeyOf(8)).Unprotect(line, "ann@example.org"), std::nullopt);
    // A fresh nonce each time.
    EXPECT_NE(protection.Protect("pässword 1", "ann@example.org"), line);
}

TEST(PasswordProtection, EmptyPasswordRoundTrips)
{
    const TPasswordProtection protection(KeyOf(7));
    EXPECT_EQ(protection.Unprotect(protection.Protect("", "a"), "a"), "");
}

TEST(PasswordProtection, DamagedLinesDoNotOpen)
{
    const TPasswordProtection protection(KeyOf(7));
    std::string line = protection.Protect("pw", "a");
    std::string flipped = line;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(protection.Unprotect(flipped, "a"), std::nullopt);
    EXPECT_EQ(protection.Unprotect(line.substr(0, line.size() - 8), "a"), std::nullopt);
    EXPECT_EQ(protection.Unprotect(std::string(TPasswordProtection::ProtectedLinePrefix) + "*not base64*", "a"),
        std::nullopt);
    EXPECT_EQ(protection.Unprotect(TPasswordProtection::ProtectedLinePrefix, "a"), std::nullopt);
}

TEST(PasswordProtection, PlainLineIsThePasswordItself)
{
    const TPasswordProtection protection(KeyOf(7));
    EXPECT_FALSE(TPasswordProtection::IsProtectedLine("hunter2"));
    EXPECT_EQ(protection.Unprotect("hunter2", "a"), "hunter2");
    EXPECT_EQ(protection.Unprotect("", "a"), "");
}

TEST(PasswordProtection, WithoutAKeyReadsPlainLinesAndRefusesToProtectSayingWhy)
{
    const std::string line = TPasswordProtection(KeyOf(7)).Protect("pw", "a");
    const TPasswordProtection none = TPasswordProtection::WithoutKey("the secret store did not answer within 15 seconds");
    EXPECT_EQ(none.KeySource(), TPasswordProtection::TKeySource::None);
    EXPECT_EQ(none.Unprotect("plain", "a"), "plain");
    EXPECT_EQ(none.Unprotect(line, "a"), std::nullopt);
    EXPECT_EQ(MessageOf<Exception>([&] { none.Protect("pw", "a"); }),
        "No password can be protected in this run, as the secret store did not answer within 15 seconds; without it "
        "the accounts file is not written, and the change is kept only until Korvendo ends.");
}

// A protected line that could not be opened, kept while its account's
// address changed from one address to the next.
struct KeptCase {
    const char* Name;
    std::vector<std::string> Addresses;
};
void PrintTo(const KeptCase& row, std::ostream* out) { *out << row.Name; }

class KeptLineTest : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptLineTest, OpensForTheLastAddressWithTheRightKey)
{
    const TPasswordProtection protection(KeyOf(7));
    const std::vector<std::string>& addresses = GetParam().Addresses;
    const std::string sealed = protection.Protect("pw", addresses.front());
    std::string line = sealed;
    for (size_t k = 1; k < addresses.size(); ++k)
        line = TPasswordProtection::KeptLine(line, addresses[k - 1], addresses[k]);
    EXPECT_EQ(protection.Unprotect(line, addresses.back()), "pw");
    EXPECT_EQ(TPasswordProtection(KeyOf(8)).Unprotect(line, addresses.back()), std::nullopt);
    // Back under its own address it is the line as it was protected.
    if (addresses.back() == addresses.front())
        EXPECT_EQ(line, sealed);
    else
        EXPECT_EQ(line.find(addresses.front()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Addresses, KeptLineTest,
    testing::Values(KeptCase{"Unchanged", {"ann@example.org", "ann@example.org"}},
        KeptCase{"Changed", {"ann@example.org", "anna@example.org"}},
        KeptCase{"ChangedTwice", {"ann@example.org", "anna@example.org", "anna@example.net"}},
        KeptCase{"ChangedAndBack", {"ann@example.org", "anna@example.org", "ann@example.org"}},
        KeptCase{"Windows1250", {"j\xe1n@example.org", "jan@example.org"}}),
    [](const testing::TestParamInfo<KeptCase>& row) { return std::string(row.param.Name); });

TEST(PasswordProtection, KeptPlainOrDamagedLinesStayAsTheyCame)
{
    EXPECT_EQ(TPasswordProtection::KeptLine("plain", "a", "b"), "plain");
    const std::string badName = std::string(TPasswordProtection::ProtectedLinePrefix) + "QUJD *not base64*";
    EXPECT_EQ(TPasswordProtection::KeptLine(badName, "a", "b"), badName);
    EXPECT_EQ(TPasswordProtection(KeyOf(7)).Unprotect(badName, "a"), std::nullopt);
}

TEST(PasswordKey, WithoutASecretStoreComesFromAKeyFileMadeOnce)
{
    TTestFolder folder("kv-keyfile-");
    const ScopedEnvironment environment{{"XDG_DATA_HOME", folder.Path().c_str()},
        {"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};

    const TPasswordProtection first = TPasswordProtection::ForCurrentUser();
    EXPECT_EQ(first.KeySource(), TPasswordProtection::TKeySource::KeyFile);
    const auto keyFile = folder / "korvendo" / "password.key";
    EXPECT_EQ(TPasswordProtection::KeyFilePath(), keyFile.string());
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_size, 32);

    const std::string line = first.Protect("pw", "ann@example.org");
    const TPasswordProtection second = TPasswordProtection::ForCurrentUser();
    EXPECT_EQ(second.Unprotect(line, "ann@example.org"), "pw");
}

TEST(PasswordKey, DamagedKeyFileIsReportedNotReplaced)
{
    TTestFolder folder("kv-keyfile-");
    const ScopedEnvironment environment{{"XDG_DATA_HOME", folder.Path().c_str()},
        {"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};
    std::filesystem::create_directories(folder / "korvendo");
    WriteFile(folder / "korvendo" / "password.key", "short");
    EXPECT_THROW(TPasswordProtection::ForCurrentUser(), Exception);
    EXPECT_EQ(ReadFile(folder / "korvendo" / "password.key"), "short");
}

// The check that runs inside a private keyring session: main() runs it alone
// when the outer test below starts this program there. A key file of an
// earlier run without a secret store moves into the store.
int SecretStoreCheckInPrivateKeyring()
{
    int failures = 0;
    const auto expect = [&failures](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "secret store check failed: %s\n", what);
            ++failures;
        }
    };
    try {
        TTestFolder folder("kv-keyfile-");
        const ScopedEnvironment environment{{"XDG_DATA_HOME", folder.Path().c_str()}};
        std::filesystem::create_directories(folder / "korvendo");
        WriteFile(folder / "korvendo" / "password.key", std::string(32, '\x05'));
        const std::string earlier = TPasswordProtection(KeyOf(5)).Protect("earlier", "a");

        const TPasswordProtection first = TPasswordProtection::ForCurrentUser();
        expect(first.KeySource() == TPasswordProtection::TKeySource::SecretStore, "the first key is the store's");
        expect(first.Unprotect(earlier, "a") == "earlier", "the key file's key moved into the store");
        std::filesystem::remove(folder / "korvendo" / "password.key");
        const TPasswordProtection second = TPasswordProtection::ForCurrentUser();
        expect(second.KeySource() == TPasswordProtection::TKeySource::SecretStore, "the second key is the store's");
        expect(second.Unprotect(first.Protect("pw", "a"), "a") == "pw", "both reads give one key");
        expect(second.Unprotect(earlier, "a") == "earlier", "the earlier line still opens");
        expect(!std::filesystem::exists(folder / "korvendo" / "password.key"), "no key file is made again");
        expect(std::system("secret-tool search --all server Korvendo 2>&1 | grep -q '^attribute.user = "
                           "accounts-password-key'")
                == 0,
            "the key is stored under the program's name");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "secret store check raised: %s\n", error.what());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// One run of the accounts logic as the program makes it at start and after a
// change, started by the test below in turn with the secret store, without a
// session bus, with the store stopped and with it locked. Each run checks
// what it must find, and most add an account.
int AccountsRun(const std::string& run)
{
    int failures = 0;
    const auto expect = [&failures, &run](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "accounts run %s failed: %s\n", run.c_str(), what);
            ++failures;
        }
    };
    try {
        using TSource = TPasswordProtection::TKeySource;
        const bool silent = run == "silent";
        TPasswordProtection protection = TPasswordProtection::ForCurrentUser(
            silent ? std::chrono::milliseconds(2000) : TPasswordProtection::SecretStoreWait);
        TAccountsFile file(AccountsFilePath());
        std::vector<TAccountEntry> entries;
        file.Read(entries, protection);
        const auto password = [&entries](const std::string& address) -> std::optional<std::string> {
            for (const TAccountEntry& entry : entries) {
                if (entry.Account.Address == address)
                    return entry.PasswordUnreadable ? std::nullopt : std::optional(entry.Account.Password);
            }
            return "(no such account)";
        };
        const auto add = [&](const std::string& name) {
            entries.push_back(EntryFromAccount({name + "@example.org", "host", name, "pw-" + name, 110}));
            file.Write(entries, protection);
        };
        const bool keyFile = std::filesystem::exists(TPasswordProtection::KeyFilePath());
        if (run == "store-first") {
            expect(protection.KeySource() == TSource::SecretStore, "the key is the store's");
            expect(entries.empty(), "no accounts yet");
            add("ann");
        } else if (run == "keyfile") {
            expect(protection.KeySource() == TSource::KeyFile, "the key is the key file's");
            expect(keyFile, "a key file is made where there is no store");
            expect(password("ann@example.org") == std::nullopt, "the store's line is kept unopened");
            // The address changes, the password is left empty: the line stays the store's.
            entries.at(0) = EditedEntry(entries.at(0), {"anna@example.org", "host", "ann", "", 110});
            add("bob");
        } else if (run == "store-again" || run == "store-last") {
            expect(protection.KeySource() == TSource::SecretStore, "the key is the store's");
            expect(!keyFile, "the key file is removed once every line is the store's");
            expect(password("anna@example.org") == "pw-ann", "the store's line opens under the new address");
            expect(password("bob@example.org") == "pw-bob", "the key file's line opens");
            TPasswordProtection storeOnly = TPasswordProtection::ForCurrentUser();
            std::vector<TAccountEntry> again;
            ReadAccountsFile(AccountsFilePath(), storeOnly, again);
            for (const TAccountEntry& entry : again)
                expect(!entry.PasswordUnreadable, "every line opens with the store's key alone");
            if (run == "store-again") {
                add("carl");
            } else {
                expect(password("carl@example.org") == "pw-carl", "the line of the last store run opens");
                expect(password("dora@example.org") == "pw-dora", "the plain line is read");
            }
        } else if (silent || run == "locked") {
            expect(protection.KeySource() == TSource::None, "no key, and no new one");
            expect(!keyFile, "no key file is made");
            expect(password("dora@example.org") == "pw-dora", "a plain line is read");
            expect(password("carl@example.org") == std::nullopt, "a protected line is kept unopened");
            const std::string before = ReadFile(AccountsFilePath());
            std::string refusal;
            try {
                add("erik");
            } catch (const Exception& error) {
                refusal = error.Message();
            }
            expect(refusal.starts_with(silent ? "No password can be protected in this run, as the secret store did "
                                                "not answer within 2 seconds;"
                                              : "No password can be protected in this run, as the secret store did "
                                                "not take the key:"),
                "the write is refused, saying why");
            expect(ReadFile(AccountsFilePath()) == before, "the file is left as it was");
        } else {
            expect(false, "a run of this name is known");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "accounts run %s raised: %s\n", run.c_str(), error.what());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

TEST(PasswordKey, RunsWithAndWithoutTheSecretStoreInTurnKeepEveryPasswordReadable)
{
    KV_REQUIRE(std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null "
                           "&& command -v gdbus >/dev/null")
            == 0,
        "dbus-run-session, gnome-keyring-daemon or gdbus is not installed");
    TTestFolder home("kv-keyring-home-");
    // The secret store's process, for the run while it is stopped.
    const std::string store = "$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                              "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets "
                              "| sed 's/.*uint32 \\([0-9]*\\).*/\\1/')";
    WriteFile(home / "first-session.sh",
        "set -e\n"
        "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "KV_ACCOUNTS_RUN=store-first \"$1\"\n"
        "env -u DBUS_SESSION_BUS_ADDRESS KV_ACCOUNTS_RUN=keyfile \"$1\"\n"
        "KV_ACCOUNTS_RUN=store-again \"$1\"\n"
        "printf 'dora@example.org\\r\\nhost\\r\\ndora\\r\\npw-dora\\r\\n110\\r\\n' >> \"$XDG_CONFIG_HOME/korvendo/accounts.dat\"\n"
        "store=" + store + "\n"
        "kill -STOP \"$store\"\n"
        // The keychain library keeps the data of the job the stopped store never answered.
        "status=0; ASAN_OPTIONS=detect_leaks=0 KV_ACCOUNTS_RUN=silent \"$1\" || status=$?\n"
        "kill -CONT \"$store\"\n"
        "[ \"$status\" -eq 0 ]\n"
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" >/dev/null\n"
        "KV_ACCOUNTS_RUN=locked \"$1\"\n");
    WriteFile(home / "second-session.sh",
        "set -e\n"
        "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "KV_ACCOUNTS_RUN=store-last \"$1\"\n");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string environment = "cd / && HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + home.Path().string()
        + "/data' XDG_CONFIG_HOME='" + home.Path().string() + "/config' timeout 120 dbus-run-session -- sh ";
    for (const char* session : {"first-session.sh", "second-session.sh"}) {
        const std::string command = environment + "'" + (home / session).string() + "' '" + self + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << session;
    }
}

TEST(PasswordKey, SecretStoreOfAPrivateKeyringSession)
{
    KV_REQUIRE(std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") == 0,
        "dbus-run-session or gnome-keyring-daemon is not installed");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TTestFolder home("kv-keyring-home-");
    const std::string command = "cd / && HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + home.Path().string()
        + "/data' KV_IN_PRIVATE_KEYRING=1 dbus-run-session -- sh -c "
          "'echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec \"$0\"' '"
        + self + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (std::getenv("KV_IN_PRIVATE_KEYRING") != nullptr)
        return SecretStoreCheckInPrivateKeyring();
    if (const char* run = std::getenv("KV_ACCOUNTS_RUN"))
        return AccountsRun(run);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
