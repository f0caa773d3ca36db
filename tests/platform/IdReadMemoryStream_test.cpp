/*
 * Checks a read-only stream over bytes it is given: reads that stop at the end, seeks held at the
 * start, and writes that move nothing or raise.
 */
#include "IdReadMemoryStream.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadMemoryStreamTest, ReadsTheBytesItWasGiven)
{
    // The embedded NUL is kept, so the stream holds 5 bytes.
    const std::string bytes("ab\0cd", 5);
    TIdReadMemoryStream stream(bytes);
    EXPECT_EQ(stream.Size(), 5);
    char buffer[8];
    EXPECT_EQ(stream.ReadIntoBuffer(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("ab\0", 3));
    EXPECT_EQ(stream.ReadIntoBuffer(buffer, 8), 2);
    EXPECT_EQ(stream.ReadIntoBuffer(buffer, 8), 0);
    stream.SetPosition(1);
    stream.ReadExactly(buffer, 2);
    EXPECT_EQ(buffer[0], 'b');
    // Seeking 10 back from position 3 stops at 0.
    EXPECT_EQ(stream.MovePosition(-10, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(stream.MovePosition(-1, TSeekOrigin::soEnd), 4);
    // From position 4 only one byte is left, so reading 2 exactly raises.
    EXPECT_THROW(stream.ReadExactly(buffer, 2), EReadError);
}

TEST(ReadMemoryStreamTest, WritesMoveNothing)
{
    TIdReadMemoryStream stream("abc");
    EXPECT_EQ(stream.WriteFromBuffer("x", 1), 0);
    EXPECT_THROW(stream.WriteText("x"), EWriteError);
    EXPECT_STREQ(stream.ClassName(), "TIdReadMemoryStream");
}

} // namespace
