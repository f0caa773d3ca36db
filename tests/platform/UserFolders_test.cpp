// The folders of a program's files by the XDG base directory rule.
#include "UserFolders.h"

#include "SysUtils.h"

#include "../support/ExceptionMessage.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

// One row: the folder asked for, the values for XDG_CONFIG_HOME and XDG_DATA_HOME, and the path
// expected with HOME set to /home/ann.
struct FolderCase {
    const char* Name;
    TUserFolder Folder;
    const char* ConfigHome;
    const char* DataHome;
    std::string Expected;
};
// Lets gtest print a row by its name instead of its raw bytes.
void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.Name; }

class UserFilePathTest : public testing::TestWithParam<FolderCase> {};

TEST_P(UserFilePathTest, Gives)
{
    const FolderCase& row = GetParam();
    const ScopedEnvironment environment{
        {"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", row.ConfigHome}, {"XDG_DATA_HOME", row.DataHome}};
    EXPECT_EQ(UserFilePath(row.Folder, "korvendo", "file.txt"), row.Expected);
}

// A variable is used only when it holds an absolute path. Otherwise Config falls back to
// HOME/.config and Data to HOME/.local/share, so "cfg" gives /home/ann/.config/korvendo/file.txt.
INSTANTIATE_TEST_SUITE_P(Variables, UserFilePathTest,
    testing::Values(FolderCase{"ConfigFromItsVariable", TUserFolder::Config, "/cfg", "/dat", "/cfg/korvendo/file.txt"},
        FolderCase{"DataFromItsVariable", TUserFolder::Data, "/cfg", "/dat", "/dat/korvendo/file.txt"},
        FolderCase{"ConfigInTheHome", TUserFolder::Config, nullptr, nullptr, "/home/ann/.config/korvendo/file.txt"},
        FolderCase{"DataInTheHome", TUserFolder::Data, nullptr, nullptr, "/home/ann/.local/share/korvendo/file.txt"},
        FolderCase{"RelativeVariableCountsAsNotSet", TUserFolder::Config, "cfg", "dat",
            "/home/ann/.config/korvendo/file.txt"},
        FolderCase{"EmptyVariableCountsAsNotSet", TUserFolder::Data, "", "", "/home/ann/.local/share/korvendo/file.txt"}),
    [](const testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.Name); });

TEST(UserFilePath, WithoutAHomeFolderRaises)
{
    // With HOME and XDG_CONFIG_HOME both unset there is nothing to build from, so an Exception
    // with that exact message is raised.
    const ScopedEnvironment environment{{"HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
    EXPECT_EQ(MessageOf<Exception>([] { UserFilePath(TUserFolder::Config, "korvendo", "file.txt"); }),
        "The home folder is not known (HOME is not set).");
}

// The user's files lie in a folder of the user's alone; one that is there
// already keeps its mode.
TEST(CreateFolderOf, MakesThePrivateFolderWhenThereIsNone)
{
    const TTestFolder base("kv-folders-");
    // Every missing folder up to the file's parent is made, and the innermost one ends up with
    // mode 0700.
    CreateFolderOf((base / "made" / "korvendo" / "file.txt").string());
    EXPECT_EQ(std::filesystem::status(base / "made" / "korvendo").permissions(), std::filesystem::perms::owner_all);
    std::filesystem::create_directories(base / "there");
    // A folder that already exists with 0755 keeps that mode after the call.
    std::filesystem::permissions(base / "there", std::filesystem::perms(0755));
    CreateFolderOf((base / "there" / "file.txt").string());
    EXPECT_EQ(std::filesystem::status(base / "there").permissions(), std::filesystem::perms(0755));
    // A plain file where a folder is needed makes the call raise EInOutError "Invalid filename".
    WriteFile(base / "file", "");
    EXPECT_EQ(MessageOf<EInOutError>([&] { CreateFolderOf((base / "file" / "inside" / "file.txt").string()); }),
        "Invalid filename");
}

} // namespace
