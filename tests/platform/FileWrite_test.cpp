// Writing a whole buffer, and a new file that replaces its target whole or
// not at all under a short hidden name of its own.
#include "FileWrite.h"

#include "TextFile.h"

#include "../support/ExceptionMessage.h"
#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

size_t FilesIn(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t ModeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class FileWriteTest : public testing::Test {
protected:
    TTestFolder FFolder{"kvwrite"};
};

TEST_F(FileWriteTest, WriteAllWritesMoreThanAPipeTakesAtOnce)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string data(100000, 'p');
    pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(ends[1]);
        char buffer[1000];
        ssize_t got;
        size_t total = 0;
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
            total += static_cast<size_t>(got);
        ::_exit(total == data.size() ? 0 : 1);
    }
    ::close(ends[0]);
    EXPECT_EQ(WriteAll(ends[1], data), data.size());
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileWriteTest, WriteAllTellsHowMuchWentBeforeAFailure)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(WriteAll(full, "x"), 0U);
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
}

TEST_F(FileWriteTest, CommitPutsTheFileInPlaceWithTheModeGiven)
{
    const fs::path target = FFolder / "target.txt";
    WriteFile(target, "old");
    fs::permissions(target, fs::perms(0644));
    {
        TFileReplacement file(target.string(), 0600, true);
        file.Write("new ");
        file.Write("contents");
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(FilesIn(FFolder.Path()), 2U);
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new contents");
    EXPECT_EQ(ModeOf(target), 0600U);
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
}

TEST_F(FileWriteTest, WithoutAModeTheUmaskApplies)
{
    const mode_t saved = ::umask(022);
    TFileReplacement file((FFolder / "new.txt").string(), std::nullopt, false);
    file.Commit();
    ::umask(saved);
    EXPECT_EQ(ModeOf(FFolder / "new.txt"), 0644U);
}

TEST_F(FileWriteTest, ADestroyedReplacementLeavesTheTargetAndNothingBeside)
{
    const fs::path target = FFolder / "target.txt";
    WriteFile(target, "old");
    {
        TFileReplacement file(target.string(), std::nullopt, false);
        file.Write("never committed");
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
}

// The hidden name is short whatever the target's: a name of 255 bytes, the
// most a folder takes, is replaced as well as a short one.
TEST_F(FileWriteTest, TargetOfTheLongestNameIsReplaced)
{
    const fs::path target = FFolder / std::string(255, 'n');
    WriteFile(target, "old");
    TFileReplacement file(target.string(), std::nullopt, false);
    file.Write("new");
    file.Commit();
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
}

TEST_F(FileWriteTest, FailedRenameRaisesAndLeavesNoCopyBehind)
{
    const fs::path blocked = FFolder / "blocked";
    fs::create_directories(blocked / "inside");
    TFileReplacement file(blocked.string(), std::nullopt, true);
    file.Write("x");
    EXPECT_THROW(file.Commit(), EInOutError);
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST_F(FileWriteTest, MissingFolderRaisesFileNotFound)
{
    EXPECT_EQ(MessageOf<EInOutError>(
                  [&] { TFileReplacement file((FFolder / "none" / "target.txt").string(), std::nullopt, false); }),
        "File not found");
}

} // namespace
