// Password lines protected with the user's key, and where that key is kept:
// the secret store (a private gnome-keyring on a private session bus), the
// key file where there is no store, or nowhere while a store gives no key.
#include "AccountsFile.h"
#include "ExceptionMessage.h"
#include "PasswordProtection.h"
#include "Prerequisite.h"
#include "RestrictedFiles.h"
#include "ScopedEnvironment.h"
#include "SmallDisk.h"
#include "TestFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const TPasswordProtection none = TPasswordProtection::WithoutKey("úložiště hesel neodpovědělo do 15 s");
    EXPECT_EQ(none.KeySource(), TPasswordProtection::TKeySource::None);
    EXPECT_EQ(none.Unprotect("plain", "a"), "plain");
    EXPECT_EQ(none.Unprotect(line, "a"), std::nullopt);
    EXPECT_EQ(MessageOf<Exception>([&] { none.Protect("pw", "a"); }),
        "V tomto běhu nelze chránit žádné heslo, protože úložiště hesel neodpovědělo do 15 s; bez klíče se soubor "
        "účtů nezapisuje a změna zůstane jen do ukončení programu Korvendo.");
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

// The key file without a secret store: a key file that is no key is named
// and left as it is.
struct KeyFailureCase {
    const char* Name;
    enum class TKind { Short, Unreadable, Link } Kind;
    // The reason after "soubor s klíčem" and the path.
    const char* Reason;
};
void PrintTo(const KeyFailureCase& row, std::ostream* out) { *out << row.Name; }

class KeyFailureTest : public testing::TestWithParam<KeyFailureCase> {
protected:
    TTestFolder FFolder{"kv-keyfile-"};
    ScopedEnvironment FEnvironment{{"XDG_DATA_HOME", FFolder.Path().c_str()}, {"DBUS_SESSION_BUS_ADDRESS", nullptr},
        {"DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};
};

TEST_P(KeyFailureTest, IsNamedAndTheFileLeftAsItIs)
{
    const std::filesystem::path key = FFolder / "korvendo" / "password.key";
    std::filesystem::create_directories(key.parent_path());
    const std::string bytes = GetParam().Kind == KeyFailureCase::TKind::Short ? "short" : std::string(32, '\x07');
    if (GetParam().Kind == KeyFailureCase::TKind::Link) {
        WriteFile(FFolder / "elsewhere.key", bytes);
        std::filesystem::create_symlink(FFolder / "elsewhere.key", key);
    } else {
        WriteFile(key, bytes);
    }
    std::optional<TUnreadableFile> unreadable;
    if (GetParam().Kind == KeyFailureCase::TKind::Unreadable)
        unreadable.emplace(key);
    try {
        TPasswordProtection::ForCurrentUser();
        ADD_FAILURE() << "a key was had";
    } catch (const EPasswordKeyFailure& failure) {
        EXPECT_EQ(failure.Reason(), "soubor s klíčem " + key.string() + GetParam().Reason);
        EXPECT_EQ(failure.Message(), "Klíč hesel nelze získat: " + failure.Reason() + ".");
    }
    unreadable.reset();
    EXPECT_EQ(ReadFile(key), bytes);
}

INSTANTIATE_TEST_SUITE_P(KeyFiles, KeyFailureTest,
    testing::Values(KeyFailureCase{"Damaged", KeyFailureCase::TKind::Short, " je poškozený"},
        KeyFailureCase{"Unreadable", KeyFailureCase::TKind::Unreadable, " nelze přečíst (File access denied)"},
        KeyFailureCase{"Link", KeyFailureCase::TKind::Link, " nelze přečíst (Invalid filename)"}),
    [](const testing::TestParamInfo<KeyFailureCase>& row) { return std::string(row.param.Name); });

TEST_F(KeyFailureTest, KeyFileThatCannotBeMadeIsNamed)
{
    const TSmallDisk disk(FFolder / "korvendo", TSmallDisk::TKind::Tmpfs);
    KV_REQUIRE(disk.Mounted(), disk.Why());
    disk.Fill();
    EXPECT_EQ(MessageOf<EPasswordKeyFailure>([] { TPasswordProtection::ForCurrentUser(); }),
        "Klíč hesel nelze získat: soubor s klíčem " + (FFolder / "korvendo" / "password.key").string()
            + " nelze vytvořit (Disk full).");
    EXPECT_FALSE(std::filesystem::exists(FFolder / "korvendo" / "password.key"));
}

// An empty key file is what a run killed while it wrote the key at its own
// name left: no key, and a new one is made in its place. One being written
// by such a run just then is waited for.
TEST_F(KeyFailureTest, EmptyKeyFileIsNoKeyUnlessFilledMeanwhile)
{
    const std::filesystem::path key = FFolder / "korvendo" / "password.key";
    std::filesystem::create_directories(key.parent_path());
    WriteFile(key, "");
    const TPasswordProtection made = TPasswordProtection::ForCurrentUser();
    EXPECT_EQ(made.KeySource(), TPasswordProtection::TKeySource::KeyFile);
    EXPECT_EQ(ReadFile(key).size(), 32U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1);

    WriteFile(key, "");
    std::thread writer([&key] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(key, std::ios::binary | std::ios::app) << std::string(32, '\x09');
    });
    const TPasswordProtection waited = TPasswordProtection::ForCurrentUser();
    writer.join();
    EXPECT_EQ(waited.Unprotect(TPasswordProtection(KeyOf(9)).Protect("pw", "a"), "a"), "pw");
}

// A file that a reader elsewhere finds whole or not at all.
void WriteWhole(const std::filesystem::path& path, const std::string& data)
{
    WriteFile(path.string() + ".part", data);
    std::filesystem::rename(path.string() + ".part", path);
}

// One run of a first start without a secret store, started by the test below
// twice at once: it makes or reads the key, protects its own password, and
// opens the other run's.
int FirstStartRun(const std::string& name, const std::string& other)
{
    const std::filesystem::path folder = std::getenv("KV_FIRST_START_FOLDER");
    // Both runs go at once: the pipe "go" ends in both when the test closes
    // it, or the wait for it ends.
    const int go = ::open((folder / "go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    WriteFile(folder / ("ready-" + name), "");
    pollfd ended{go, POLLIN, 0};
    ::poll(&ended, 1, 10000);
    ::close(go);
    try {
        const TPasswordProtection protection = TPasswordProtection::ForCurrentUser();
        WriteWhole(folder / (name + ".line"), protection.Protect("pw-" + name, "a"));
        const std::filesystem::path theirs = folder / (other + ".line");
        for (int waited = 0; ReadFile(theirs).empty() && waited < 1000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (protection.Unprotect(ReadFile(theirs), "a") != "pw-" + other) {
            std::fprintf(stderr, "run %s cannot open the password of run %s\n", name.c_str(), other.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run %s raised: %s\n", name.c_str(), error.what());
        // The other run need not wait for a line that will not come.
        WriteWhole(folder / (name + ".line"), "none");
        return 1;
    }
}

// Of two first starts at once one makes the key and the other reads it; the
// race is won now and then, so it is run many times.
TEST(PasswordKey, TwoFirstStartsAtOnceMakeOneKeyThatBothUse)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < 50; ++round) {
        TTestFolder folder("kv-first-start-");
        ASSERT_EQ(::mkfifo((folder / "go").c_str(), 0600), 0);
        const std::string command = "cd / && env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u XDG_RUNTIME_DIR "
                                    "XDG_DATA_HOME='" + (folder / "data").string() + "' KV_FIRST_START_FOLDER='"
            + folder.Path().string() + "' sh -c 'KV_FIRST_START=a:b \"$0\" & a=$!; KV_FIRST_START=b:a \"$0\" & b=$!; "
                                      "wait $a && wait $b' '" + self + "' &";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int waited = 0; waited < 20000
             && !(std::filesystem::exists(folder / "ready-a") && std::filesystem::exists(folder / "ready-b"));
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Opened for writing once both hold it open for reading, and closed.
        const int go = ::open((folder / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (go >= 0)
            ::close(go);
        // The runs' results come back through the files they leave.
        const std::filesystem::path keyFolder = folder / "data" / "korvendo";
        for (int waited = 0; waited < 2000
             && (ReadFile(folder / "a.line").empty() || ReadFile(folder / "b.line").empty()
                 || !std::filesystem::exists(folder / "a.done") || !std::filesystem::exists(folder / "b.done"));
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ReadFile(folder / "a.done"), "0") << "round " << round;
        EXPECT_EQ(ReadFile(folder / "b.done"), "0") << "round " << round;
        EXPECT_EQ(ReadFile(keyFolder / "password.key").size(), 32U) << "round " << round;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFolder), {}), 1) << "round " << round;
        if (HasFailure())
            break;
    }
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

// The secret store's jobs that have not ended yet.
int KeychainJobs()
{
    int jobs = 0;
    for (const QObject* child : QCoreApplication::instance()->children())
        jobs += child->inherits("QKeychain::Job") ? 1 : 0;
    return jobs;
}

// One run of the accounts logic as the program makes it at start and after a
// change, started by the test below in turn with the secret store, without a
// session bus, with the store stopped and with it locked, and with a key
// file beside the store. Each run checks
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
        // The key file these runs find beside the store: a damaged one, and
        // one whose key opens a line of its own.
        if (run == "store-beside-damaged" || run == "locked-with-keyfile") {
            std::filesystem::create_directories(std::filesystem::path(TPasswordProtection::KeyFilePath()).parent_path());
            WriteFile(TPasswordProtection::KeyFilePath(), run == "locked-with-keyfile" ? std::string(32, '\x07') : "short");
        }
        const bool silent = run == "silent";
        TPasswordProtection protection = TPasswordProtection::ForCurrentUser(
            silent ? std::chrono::milliseconds(2000) : TPasswordProtection::SecretStoreWait);
        if (silent) {
            // The store answers after the wait, as a locked keyring does once
            // its password is typed: the late answer reaches nothing that is gone.
            const char* store = std::getenv("KV_STORE_PID");
            expect(store != nullptr && ::kill(std::atoi(store), SIGCONT) == 0, "the store is continued");
            QElapsedTimer waited;
            waited.start();
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if ((waited.elapsed() >= 1000 && KeychainJobs() == 0) || waited.elapsed() >= 10000)
                    loop.quit();
            });
            poll.start(50);
            loop.exec();
            expect(KeychainJobs() == 0, "the job given up on ended when the store answered");
        }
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
            file.Write(entries);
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
            expect(refusal.starts_with(silent ? "V tomto běhu nelze chránit žádné heslo, protože úložiště hesel "
                                                "neodpovědělo do 2 s;"
                                              : "V tomto běhu nelze chránit žádné heslo, protože úložiště hesel klíč "
                                                "nepřijalo:"),
                "the write is refused, saying why");
            expect(ReadFile(AccountsFilePath()) == before, "the file is left as it was");
        } else if (run == "store-beside-damaged") {
            expect(protection.KeySource() == TSource::SecretStore, "the key is the store's");
            expect(password("carl@example.org") == "pw-carl", "the store's line opens");
            expect(ReadFile(TPasswordProtection::KeyFilePath()) == "short", "the damaged key file is left alone");
            std::filesystem::remove(TPasswordProtection::KeyFilePath());
        } else if (run == "locked-with-keyfile") {
            expect(protection.KeySource() == TSource::KeyFile, "the key is the key file's");
            expect(protection.Unprotect(TPasswordProtection(KeyOf(7)).Protect("pw", "a"), "a") == "pw",
                "the key file's key opens its line");
            std::filesystem::remove(TPasswordProtection::KeyFilePath());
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
        // The run continues the store itself once it has given up on it.
        "status=0; KV_STORE_PID=\"$store\" KV_ACCOUNTS_RUN=silent \"$1\" || status=$?\n"
        "kill -CONT \"$store\"\n"
        "[ \"$status\" -eq 0 ]\n"
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" >/dev/null\n"
        "KV_ACCOUNTS_RUN=locked \"$1\"\n"
        "KV_ACCOUNTS_RUN=locked-with-keyfile \"$1\"\n");
    WriteFile(home / "second-session.sh",
        "set -e\n"
        "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "KV_ACCOUNTS_RUN=store-last \"$1\"\n"
        "KV_ACCOUNTS_RUN=store-beside-damaged \"$1\"\n");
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

// A run killed while it writes the key file (here by the file size limit,
// which ends the process at its first write as a kill would): what it leaves
// is no key file, or a whole one, never one that the next run finds damaged.
TEST(PasswordKey, RunKilledWhileItWritesTheKeyLeavesNoDamagedKeyFile)
{
    TTestFolder folder("kv-killed-start-");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "cd / && env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME='" + folder.Path().string()
        + "' KV_KILLED_WHILE_WRITING=1 '" + self + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // Ended by the signal, as the shell reports it (128 + the signal) or
    // passes it on.
    ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ)
        || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ))
        << status;
    const std::filesystem::path key = folder / "korvendo" / "password.key";
    EXPECT_TRUE(!std::filesystem::exists(key) || ReadFile(key).size() == 32U);

    const ScopedEnvironment environment{{"XDG_DATA_HOME", folder.Path().c_str()},
        {"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};
    EXPECT_EQ(TPasswordProtection::ForCurrentUser().KeySource(), TPasswordProtection::TKeySource::KeyFile);
    EXPECT_EQ(ReadFile(key).size(), 32U);
}

int main(int argc, char** argv)
{
    // Without the application object, as no store is there to ask: the two
    // runs then reach the key file within moments of each other.
    if (const char* names = std::getenv("KV_FIRST_START")) {
        const std::string both = names;
        const std::string name = both.substr(0, both.find(':'));
        const int result = FirstStartRun(name, both.substr(both.find(':') + 1));
        WriteWhole(std::filesystem::path(std::getenv("KV_FIRST_START_FOLDER")) / (name + ".done"),
            std::to_string(result));
        return result;
    }
    if (std::getenv("KV_KILLED_WHILE_WRITING") != nullptr) {
        const rlimit nothing{0, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &nothing);
        TPasswordProtection::ForCurrentUser();
        return 0;
    }
    QCoreApplication application(argc, argv);
    if (std::getenv("KV_IN_PRIVATE_KEYRING") != nullptr)
        return SecretStoreCheckInPrivateKeyring();
    if (const char* run = std::getenv("KV_ACCOUNTS_RUN"))
        return AccountsRun(run);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
