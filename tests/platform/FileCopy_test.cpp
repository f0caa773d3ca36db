/*
 * Checks the copy that never replaces: a 300000-byte random file copied byte for byte, an empty
 * one copied, and refusals that raise EInOutError and leave things as they were when the target
 * exists or is a link, when source and target are one file, when the source or the target's folder
 * is missing, and when writes fail part way.
 */
#include "FileCopy.h"

#include "SysUtils.h"

#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

class FileCopyTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixed seed 7 gives the same bytes on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 300000; ++i)
            FData.push_back(static_cast<char>(random()));
        WriteFile(Source(), FData);
    }

    fs::path Source() const { return FFolder / "source.bin"; }
    fs::path Target() const { return FFolder / "target.bin"; }

    TTestFolder FFolder{"kvcopy"};
    std::string FData;
};

TEST_F(FileCopyTest, CopiesByteForByte)
{
    CopyFileNoReplace(Source(), Target());
    EXPECT_EQ(ReadFile(Target()), FData);
    EXPECT_EQ(ReadFile(Source()), FData);
}

TEST_F(FileCopyTest, CopiesEmptyFile)
{
    WriteFile(Source(), "");
    CopyFileNoReplace(Source(), Target());
    EXPECT_TRUE(fs::exists(Target()));
    EXPECT_EQ(fs::file_size(Target()), 0u);
}

TEST_F(FileCopyTest, NeverReplacesExistingTarget)
{
    WriteFile(Target(), "keep me");
    EXPECT_THROW(CopyFileNoReplace(Source(), Target()), EInOutError);
    EXPECT_EQ(ReadFile(Target()), "keep me");
    EXPECT_EQ(ReadFile(Source()), FData);
}

TEST_F(FileCopyTest, NeverFollowsLinkAtTarget)
{
    fs::path elsewhere = FFolder / "elsewhere.bin";
    fs::create_symlink(elsewhere, Target());
    EXPECT_THROW(CopyFileNoReplace(Source(), Target()), EInOutError);
    // The link's destination must stay absent: nothing was written through the link.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(Target()));
}

TEST_F(FileCopyTest, CopyOntoItselfIsRefused)
{
    EXPECT_THROW(CopyFileNoReplace(Source(), Source()), EInOutError);
    EXPECT_EQ(ReadFile(Source()), FData);
}

TEST_F(FileCopyTest, MissingSourceCreatesNothing)
{
    try {
        CopyFileNoReplace(FFolder / "absent.bin", Target());
        FAIL() << "copied a missing file";
    } catch (const EInOutError& e) {
        // The error carries the system's code and the missing name in its message.
        EXPECT_EQ(e.ErrorCode, ENOENT);
        EXPECT_NE(e.Message().find("absent.bin"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(FileCopyTest, MissingTargetFolderFails)
{
    EXPECT_THROW(CopyFileNoReplace(Source(), FFolder / "no" / "target.bin"), EInOutError);
}

TEST_F(FileCopyTest, FailedWriteLeavesNothingBehind)
{
    // A file size limit makes the writes fail part way, as a full disk would.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 4096 bytes is far below the 300000-byte source, so the copy's writes reach the limit.
    small.rlim_cur = 4096;
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of the signal ending
    // the test process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        CopyFileNoReplace(Source(), Target());
    } catch (const EInOutError& e) {
        failed = e.ErrorCode == EFBIG;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(fs::exists(Target()));
}

} // namespace
