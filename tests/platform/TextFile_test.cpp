/*
 * Tests the line reader and writer for text files. The reader splits on LF, drops each CR wherever
 * it stands, stops at the first Ctrl+Z and keeps NUL bytes. The fixture writes bytes to a file in
 * a per-test folder, collects every line, and checks that one more read after the end still
 * returns false. The writer ends lines with CR LF into a file that replaces the target only at
 * Close, and can refuse a file given by a reader's identity. Open and write failures arrive as
 * EInOutError with the library messages.
 */
#include "TextFile.h"

#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class TextFileTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    // Each line arrives as a view and is copied before the next read, so the result does not
    // depend on how long the view stays valid.
    Lines ReadAll(const std::string& bytes)
    {
        WriteFile(Path("in.txt"), bytes);
        TTextFileReader reader(Path("in.txt"));
        Lines lines;
        std::string_view line;
        while (reader.ReadLine(line))
            lines.emplace_back(line);
        EXPECT_FALSE(reader.ReadLine(line));
        reader.Close();
        return lines;
    }

    TTestFolder FFolder{"textfile_test_"};
};

struct LineCase {
    std::string bytes;
    Lines lines;
};

TEST_F(TextFileTest, LineRules)
{
    // A final LF adds no empty line, but "\n" alone gives one empty line. A CR before Ctrl+Z still
    // makes an empty line ("\r\x1a" gives ""), while Ctrl+Z first gives none. Nothing after Ctrl+Z
    // is read, even past later line ends.
    const LineCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\rb\r\r\n", {"ab"}},
        {"a\n\r", {"a", ""}},
        {"a\x1a" "b\nc\n", {"a"}},
        {"a\n\x1a" "b", {"a"}},
        {"\x1a", {}},
        {"\r\x1a", {""}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// Lines longer than the read buffer, with CRs and the Ctrl+Z on its edges.
TEST_F(TextFileTest, LinesOfAnyLength)
{
    // The CRs sit at 0, at 2^18 and at 2^18-1, straddling that boundary, and at 500000. expected
    // is the same line with those four CRs removed.
    const std::string longLine(700000, 'x');
    std::string withCrs = longLine;
    for (size_t at : {size_t(0), size_t(1) << 18, (size_t(1) << 18) - 1, size_t(500000)})
        withCrs[at] = '\r';
    std::string expected;
    for (char c : withCrs)
        if (c != '\r')
            expected.push_back(c);
    EXPECT_EQ(ReadAll(longLine + "\r\nend\n"), (Lines{longLine, "end"}));
    EXPECT_EQ(ReadAll(withCrs + "\n" + longLine), (Lines{expected, longLine}));
    // Ctrl+Z right after a long line ends the file there, so the second copy is never returned.
    EXPECT_EQ(ReadAll(longLine + "\x1a" + longLine), Lines{longLine});
    // 2^18 LFs give 2^18 empty lines, then "z", which has no line end, as the last.
    EXPECT_EQ(ReadAll(std::string(1 << 18, '\n') + "z"), [] {
        Lines lines(1 << 18);
        lines.push_back("z");
        return lines;
    }());
}

TEST_F(TextFileTest, WriterEndsLinesWithCrLfAndEmptiesTheFile)
{
    // The target first holds 1000 bytes, so the check shows the writer empties it rather than
    // writing over its start.
    WriteFile(Path("out.txt"), std::string(1000, 'o'));
    TTextFileWriter writer(Path("out.txt"));
    writer.WriteLine("one");
    writer.WriteLine("");
    writer.WriteLine(std::string(300000, 'w'));
    writer.Close();
    EXPECT_EQ(ReadFile(Path("out.txt")), "one\r\n\r\n" + std::string(300000, 'w') + "\r\n");
}

// The target changes only at Close: a writer given up halfway leaves the old
// file and nothing beside it.
TEST_F(TextFileTest, WriterReplacesTheFileOnlyWhenClosed)
{
    WriteFile(Path("out.txt"), "old\n");
    {
        TTextFileWriter writer(Path("out.txt"));
        writer.WriteLine(std::string(300000, 'w'));
        // While the writer is still open, the target reads as before.
        EXPECT_EQ(ReadFile(Path("out.txt")), "old\n");
    }
    // Leaving the scope without Close keeps the old content.
    EXPECT_EQ(ReadFile(Path("out.txt")), "old\n");
    // Counting directory entries shows no leftover working file beside the target.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(TextFileTest, WriterRefusesTheFileToKeep)
{
    WriteFile(Path("keep.txt"), "precious\n");
    TTextFileReader reader(Path("keep.txt"));
    try {
        // Identity names the file the reader holds open. A writer given it refuses that same path
        // with ioAccessDenied and leaves the content alone.
        TTextFileWriter writer(Path("keep.txt"), reader.Identity());
        FAIL() << "opened the file to keep";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "File access denied");
        EXPECT_EQ(e.ErrorCode, ioAccessDenied);
    }
    EXPECT_EQ(ReadFile(Path("keep.txt")), "precious\n");
    // The same identity does not stop a writer on another path.
    TTextFileWriter other(Path("other.txt"), reader.Identity());
    other.Close();
}

TEST_F(TextFileTest, OpenFailures)
{
    // Runs an open that must throw EInOutError and compares only the message.
    const auto expectError = [](auto open, const std::string& message) {
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    };
    expectError([&] { TTextFileReader reader(Path("missing")); }, "File not found");
    // A folder opened as a file counts as access denied. A 300-character name or an embedded NUL
    // counts as an invalid filename. A missing parent folder for the writer counts as file not
    // found.
    expectError([&] { TTextFileReader reader(FFolder.Path().string()); }, "File access denied");
    expectError([&] { TTextFileReader reader(Path(std::string(300, 'n'))); }, "Invalid filename");
    expectError([&] { TTextFileReader reader(Path("in.txt") + std::string(1, '\0') + "x"); }, "Invalid filename");
    expectError([&] { TTextFileWriter writer(Path(std::string("a\0b", 3))); }, "Invalid filename");
    expectError([&] { TTextFileWriter writer(FFolder.Path().string()); }, "File access denied");
    expectError([&] { TTextFileWriter writer(Path("none/out.txt")); }, "File not found");
    expectError([&] {
        // /dev/full accepts the open but fails the written data; by Close at the latest this must
        // surface as "Disk full".
        TTextFileWriter writer("/dev/full");
        writer.WriteLine("x");
        writer.Close();
    }, "Disk full");
}

} // namespace
