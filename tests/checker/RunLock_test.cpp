// One run at a time: the lock beside the accounts file.
#include "RunLock.h"

#include "Child.h"
#include "ExceptionMessage.h"
#include "ScopedEnvironment.h"
#include "SysUtils.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// Path() places the lock in a korvendo folder under this test's own FFolder, so no test touches
// another's lock.
class RunLockTest : public testing::Test {
protected:
    std::string Path() const { return (FFolder / "korvendo" / "korvendo.lock").string(); }
    TTestFolder FFolder{"kv-run-lock-"};
};

// Whether a run in another process gets the lock.
std::string OtherRunTakes(const std::string& path)
{
    // The lock is tried from a child process, because that is how another run would meet it; a
    // second TRunLock in this process is checked separately below.
    return RunInChild([&path] {
        TRunLock lock;
        return std::string(lock.TryTake(path) ? "taken" : "held");
    });
}

TEST_F(RunLockTest, OneRunAtATimeAndLetGoAtItsEnd)
{
    {
        TRunLock first;
        ASSERT_TRUE(first.TryTake(Path()));
        EXPECT_EQ(OtherRunTakes(Path()), "held");
        TRunLock second;
        EXPECT_FALSE(second.TryTake(Path()));
    }
    EXPECT_EQ(OtherRunTakes(Path()), "taken");
    struct stat status {};
    ASSERT_EQ(::stat(Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(RunLockTest, ALockFileThatCannotBeMadeIsNamed)
{
    // A folder standing at the lock's path makes opening the file fail, and the EInOutError
    // message must name that path.
    std::filesystem::create_directories(Path());
    TRunLock lock;
    EXPECT_EQ(MessageOf<EInOutError>([&] { lock.TryTake(Path()); }),
        "Soubor zámku " + Path() + " nelze otevřít: File access denied");
}

// RunLockPath() is built from XDG_CONFIG_HOME, here /tmp/kv-config, plus korvendo/korvendo.lock.
TEST(RunLockPath, LiesBesideTheAccountsFile)
{
    const ScopedEnvironment environment{{"XDG_CONFIG_HOME", "/tmp/kv-config"}};
    EXPECT_EQ(RunLockPath(), "/tmp/kv-config/korvendo/korvendo.lock");
}

} // namespace
