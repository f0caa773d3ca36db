// Password lines protected with the user's key, and where that key is kept:
// the secret store (a private gnome-keyring on a private session bus) or the
// key file when no secret store answers.
#include "PasswordProtection.h"
#include "Prerequisite.h"
#include "ScopedEnvironment.h"
#include "TestFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
