// Writing a whole buffer, a new file that replaces its target whole or not
// at all under a short hidden name of its own, and the rule by which a file
// is written over.
#include "FileWrite.h"

#include "SysUtils.h"

#include "../support/ExceptionMessage.h"
#include "../support/Prerequisite.h"
#include "../support/ScopedUmask.h"
#include "../support/SmallDisk.h"
#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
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

// Of two files made for one new target, the first stays: the second finds
// the target there and leaves it as it is.
TEST_F(FileWriteTest, CommitIfAbsentKeepsTheFirstFileMade)
{
    const fs::path target = FFolder / "key";
    TFileReplacement first(target.string(), 0600, true);
    TFileReplacement second(target.string(), 0600, true);
    first.Write("first");
    second.Write("second");
    EXPECT_TRUE(first.CommitIfAbsent());
    EXPECT_FALSE(second.CommitIfAbsent());
    EXPECT_EQ(ReadFile(target), "first");
    EXPECT_EQ(ModeOf(target), 0600U);
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
}

// The mode given is the new file's exactly: neither the umask nor the mode
// the file was made with decides it.
struct ModeCase {
    const char* Name;
    mode_t Umask;
    mode_t Mode;
};
void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.Name; }

class ReplacementModeTest : public FileWriteTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ReplacementModeTest, IsTheModeGiven)
{
    const TScopedUmask mask(GetParam().Umask);
    const fs::path target = FFolder / "target.txt";
    TFileReplacement file(target.string(), GetParam().Mode, false);
    file.Commit();
    EXPECT_EQ(ModeOf(target), GetParam().Mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacementModeTest,
    testing::Values(ModeCase{"PrivateUnderTheCommonUmask", 022, 0600},
        ModeCase{"WiderThanTheUmaskAllows", 077, 0644}, ModeCase{"GroupWritable", 022, 0664}),
    [](const testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.Name); });

// On a disk that runs full only when the data is put on it, the sync is
// where the failure shows: the target keeps what it held, whether or not the
// folder is synced as well.
TEST_F(FileWriteTest, DataThatCannotReachTheDiskLeavesTheTarget)
{
    const TSmallDisk disk(FFolder / "disk", TSmallDisk::TKind::FullAtWriteBack);
    KV_REQUIRE(disk.Mounted(), disk.Why());
    for (const bool syncFolder : {false, true}) {
        const fs::path target = FFolder / "disk" / "target.txt";
        WriteFile(target, "old");
        TFileReplacement file(target.string(), std::nullopt, syncFolder);
        file.Write(std::string(4 << 20, 'x'));
        EXPECT_EQ(MessageOf<EInOutError>([&] { file.Commit(); }), "Disk full") << syncFolder;
        EXPECT_EQ(ReadFile(target), "old") << syncFolder;
        fs::remove(target);
    }
}

// What a write over an existing or new target replaces, and with which mode.
struct OverwriteCase {
    const char* Name;
    // The target is a link to the file.
    bool Link;
    // The file's mode before; 0 for no file yet.
    mode_t Existing;
    std::optional<mode_t> Given;
    mode_t Expected;
};
void PrintTo(const OverwriteCase& row, std::ostream* out) { *out << row.Name; }

class OverwriteTest : public FileWriteTest, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTest, ReplacesTheFileItNames)
{
    const OverwriteCase& row = GetParam();
    const TScopedUmask mask(022);
    const fs::path file = FFolder / "file.txt";
    const fs::path target = row.Link ? FFolder / "link.txt" : file;
    if (row.Existing != 0) {
        WriteFile(file, "old");
        fs::permissions(file, fs::perms(row.Existing));
    }
    if (row.Link)
        fs::create_symlink("file.txt", target);
    TFileOverwrite overwrite(target.string(), row.Given, false);
    EXPECT_FALSE(overwrite.WritesDirectly());
    ASSERT_EQ(WriteAll(overwrite.Handle(), "new"), 3U);
    overwrite.Commit();
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(ModeOf(file), row.Expected);
    EXPECT_EQ(fs::is_symlink(target), row.Link);
    EXPECT_EQ(FilesIn(FFolder.Path()), row.Link ? 2U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Targets, OverwriteTest,
    testing::Values(OverwriteCase{"NewUnderTheUmask", false, 0, std::nullopt, 0644},
        OverwriteCase{"NewWithTheModeGiven", false, 0, 0600, 0600},
        OverwriteCase{"ExistingKeepsItsMode", false, 0600, std::nullopt, 0600},
        OverwriteCase{"ExistingTakesTheModeGiven", false, 0644, 0600, 0600},
        OverwriteCase{"LinkKeptAndItsFileReplaced", true, 0640, std::nullopt, 0640},
        OverwriteCase{"LinkWithTheModeGiven", true, 0644, 0600, 0600}),
    [](const testing::TestParamInfo<OverwriteCase>& row) { return std::string(row.param.Name); });

TEST_F(FileWriteTest, OverwriteWritesADeviceDirectly)
{
    TFileOverwrite overwrite("/dev/null", std::nullopt, false);
    EXPECT_TRUE(overwrite.WritesDirectly());
    EXPECT_EQ(WriteAll(overwrite.Handle(), "gone"), 4U);
    overwrite.Commit();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FileWriteTest, OverwriteRefusesTheFileToKeepBeforeMakingAnything)
{
    const fs::path target = FFolder / "keep.txt";
    WriteFile(target, "precious");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(MessageOf<EInOutError>(
                  [&] { TFileOverwrite overwrite(target.string(), std::nullopt, false, TFileIdentity{status.st_dev, status.st_ino}); }),
        "File access denied");
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_EQ(FilesIn(FFolder.Path()), 1U);
}

} // namespace
