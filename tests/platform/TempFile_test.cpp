/*
 * Tests temporary file creation in a folder named by TMPDIR. A global environment makes a fresh
 * folder before any test and removes it after all of them. The tests check that the folder is read
 * from TMPDIR and that files come out empty, mode 0600, under a shortened prefix. They also check
 * that twenty files get distinct names and that a missing folder raises EFCreateError. The last
 * test deletes the folder and makes it again at the same path.
 */
#include "TempFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The unit reads the temporary folder once, at first use: the folder is made
// and named in TMPDIR before the first test, and goes after the last one.
std::string TestFolder;

class TTestFolderEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so pattern becomes the made folder's
        // path. TMPDIR gets it with a trailing slash, which SystemTempFolder must not return, as
        // the first test checks.
        std::string pattern = (fs::temp_directory_path() / "kvtempXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        TestFolder = pattern;
        ::setenv("TMPDIR", (TestFolder + "/").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(TestFolder); }
};
// Registering at static initialisation makes gtest run SetUp before the first test; gtest owns the
// environment object.
const auto* const kTestFolder = testing::AddGlobalTestEnvironment(new TTestFolderEnvironment);

TEST(TempFileTest, FolderComesFromTmpdir)
{
    EXPECT_EQ(SystemTempFolder(), TestFolder);
}

TEST(TempFileTest, CreatesNewPrivateFileWithPrefix)
{
    ::umask(022);
    // umask 022 alone would leave the file readable by others, so a 0600 result shows the file is
    // created owner-only.
    auto stream = CreateTempFile("Attm");
    fs::path path = stream->FileName();
    EXPECT_EQ(path.parent_path(), fs::path(TestFolder));
    // Only three prefix characters are kept: "Attm" yields "Att" plus six more, nine in all.
    EXPECT_EQ(path.filename().string().substr(0, 3), "Att");
    EXPECT_EQ(path.filename().string().size(), 9u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    // The embedded NUL is written too, so the file holds three bytes after Flush.
    stream->WriteText(std::string("a\0b", 3));
    stream->Flush();
    EXPECT_EQ(fs::file_size(path), 3u);
    fs::remove(path);
}

TEST(TempFileTest, ShortPrefixAndDistinctNames)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto stream = CreateTempFile("x");
        EXPECT_EQ(fs::path(stream->FileName()).filename().string().substr(0, 1), "x");
        names.insert(stream->FileName());
    }
    EXPECT_EQ(names.size(), 20u);
    for (const auto& name : names)
        fs::remove(name);
}

TEST(TempFileTest, MissingFolderRaisesCreateError)
{
    // With the folder gone, creation fails. The message must start with the attempted path, the
    // cut prefix and its XXXXXX pattern.
    fs::remove_all(TestFolder);
    EXPECT_THROW(CreateTempFile("Attm"), EFCreateError);
    try {
        CreateTempFile("Attm");
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + TestFolder + "/AttXXXXXX\". ", 0), 0u) << e.Message();
    }
    // Made again so that the environment's TearDown and any later test find the folder.
    fs::create_directory(TestFolder);
}

} // namespace
