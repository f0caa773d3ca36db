/*
 * Checks the string list's line splitting and joining, its bounds errors and name=value lookup,
 * the memory stream's exact reads, and that a file stream's buffered writes reach the file and
 * that a missing file cannot be opened for reading.
 */
#include "Classes.h"

#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(StringListTest, TextJoinsWithCrLfAndSplitsAnyLineEnd)
{
    TStringList list;
    // CR LF, LF and a lone CR each end a line, so this text gives a, b, c and d; Text then joins
    // them all with CR LF, the last one included.
    list.SetText("a\r\nb\nc\rd\r\n");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "d");
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
    // Two leading line ends give two empty entries, and the final text counts as a line even with
    // no ending: 3 entries.
    list.SetText("\n\nx");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "");
}

TEST(StringListTest, IndexErrorsCarryTheIndex)
{
    TStringList list;
    list.Add("one");
    try {
        (void)list[1];
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (1)");
    }
    EXPECT_THROW(list.Delete(-1), EListError);
    // Inserting at the count, here 1, appends; with two entries, index 3 is past that and raises.
    EXPECT_NO_THROW(list.Insert(1, "two"));
    EXPECT_THROW(list.Insert(3, "x"), EListError);
}

TEST(StringListTest, NameValueAccess)
{
    TStringList list;
    list.Add("Host=pop.example.org");
    list.Add("port=110");
    EXPECT_EQ(list.Values("PORT"), "110");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Names(0), "Host");
}

TEST(MemoryStreamTest, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteText("hello world");
    EXPECT_EQ(stream.Size(), 11);
    stream.SetPosition(6);
    char buffer[5];
    stream.ReadExactly(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // Position 11 is the end, so not even one more byte can be read exactly.
    EXPECT_THROW(stream.ReadExactly(buffer, 1), EReadError);
}

TEST(FileStreamTest, BufferedWritesReachTheFile)
{
    const TTestFolder folder("kvfs");
    const std::string name = (folder / "file").string();
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        TFileStream file(fd, name);
        std::string big(200000, 'x');
        file.WriteText(big);
        file.WriteText("end");
        file.Flush();
        // 200000 x's plus "end" make the 200003 bytes that Size reports after the flush.
        EXPECT_EQ(file.Size(), 200003);
    }
    TMemoryStream copy;
    copy.LoadFromFile(name);
    EXPECT_EQ(copy.Data().substr(200000), "end");
    unlink(name.c_str());
    // The name is gone after unlink, so opening it for reading raises instead of making a file.
    EXPECT_THROW(TFileStream(name, TFileMode::fmOpenRead), EFOpenError);
}

} // namespace
