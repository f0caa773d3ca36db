/*
 * Checks the string and error helpers against fixed expectations. Integer parsing is tested on a
 * table of accepted and refused texts, including the exact refusal message. Trimming is tested
 * both as copies and as views into the original text. Case change is ASCII only, while
 * case-insensitive comparison and folding also pair 8-bit letters. Each errno value maps to a
 * library message and code.
 */
#include "SysUtils.h"

#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// One row of the StrToInt table; value is compared only when valid is true.
struct IntegerCase {
    const char* text;
    bool valid;
    int32_t value;
};

class StrToIntTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(StrToIntTest, ConvertsOrRefuses)
{
    const IntegerCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        // If StrToInt returns instead of throwing, FAIL records the text and leaves the test. The
        // catch pins the exact wording of the refusal, quotes included.
        try {
            StrToInt(c.text);
            FAIL() << "accepted '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

// The table brackets the 32-bit range: 2147483647 and -2147483648 pass, while 2147483648 and a
// 20-digit text are refused. Leading blanks and a sign are accepted, so "  42" gives 42. A
// trailing blank, a letter or a hex prefix are refused, so "12 " fails.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntTest,
    testing::Values(IntegerCase{"0", true, 0}, IntegerCase{"  42", true, 42}, IntegerCase{"-17", true, -17},
        IntegerCase{"+8", true, 8}, IntegerCase{"2147483647", true, 2147483647},
        IntegerCase{"-2147483648", true, INT32_MIN}, IntegerCase{"2147483648", false, 0},
        IntegerCase{"99999999999999999999", false, 0}, IntegerCase{"", false, 0}, IntegerCase{"-", false, 0},
        IntegerCase{"12 ", false, 0}, IntegerCase{"1a", false, 0}, IntegerCase{"0x10", false, 0}),
    NameByText(&IntegerCase::text, "Text"));

TEST(TrimTest, RemovesControlCharactersAndBlanks)
{
    // Tab, CR, LF, blanks and the byte 0x01 go from both ends, while the inner blank stays.
    EXPECT_EQ(Trim("\t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \x1f"), "  a");
    EXPECT_EQ(Trim("   "), "");
}

TEST(TrimTest, ViewsPointIntoTheText)
{
    // The literal is split so that the escape \x1f does not take the following "a" into its hex
    // digits.
    const std::string_view text = " \x1f" "a b\x7f\x01";
    const std::string_view trimmed = TrimmedView(text);
    // 0x7f stays while the trailing 0x01 goes; with the IsBlank checks below, blank covers NUL,
    // the control bytes and space, but not 0x7f or 0xa0.
    EXPECT_EQ(trimmed, "a b\x7f");
    // The view shares the text's storage: it starts at offset 2, past the blank and 0x1f.
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(TrimmedLeftView(text), "a b\x7f\x01");
    EXPECT_EQ(TrimmedRightView(text), " \x1f" "a b\x7f");
    EXPECT_TRUE(TrimmedView("\t\r\n").empty());
    EXPECT_TRUE(IsBlank('\0'));
    EXPECT_TRUE(IsBlank(' '));
    EXPECT_FALSE(IsBlank('!'));
    EXPECT_FALSE(IsBlank('\xa0'));
}

TEST(CaseTest, UpperCaseIsAsciiOnly)
{
    // Bytes above 0x7f pass through UpperCase and LowerCase unchanged.
    EXPECT_EQ(UpperCase("abz\xe8\x9a"), "ABZ\xe8\x9a");
    EXPECT_EQ(LowerCase("ABZ\xc8"), "abz\xc8");
}

TEST(CaseTest, ComparisonFoldsWindows1250Letters)
{
    EXPECT_TRUE(SameTextIgnoringCase("Content-Type", "CONTENT-type"));
    EXPECT_TRUE(SameTextIgnoringCase("\x8a\x8e\xc8", "\x9a\x9e\xe8")); // Š Ž Č / š ž č
    EXPECT_TRUE(SameTextIgnoringCase("\xa3\xa5", "\xb3\xb9"));         // Ł Ą / ł ą
    // These two bytes differ by 0x20 like a letter pair, yet must not fold.
    EXPECT_FALSE(SameTextIgnoringCase("\xd7", "\xf7"));               // × is no letter
    EXPECT_FALSE(SameTextIgnoringCase("ab", "abc"));
    // A proper prefix orders below the longer text. "B" over "a" shows that case is folded before
    // ordering, since the raw byte 'B' is below 'a'.
    EXPECT_LT(CompareTextIgnoringCase("ab", "abc"), 0);
    EXPECT_GT(CompareTextIgnoringCase("B", "a"), 0);
}

TEST(CaseTest, FoldedTextsAreEqualExactlyWhenTheComparisonSaysSame)
{
    // Folded texts must be equal exactly when SameTextIgnoringCase calls the originals the same.
    EXPECT_EQ(FoldedText("Content-Type"), FoldedText("CONTENT-type"));
    EXPECT_EQ(FoldedText("\x8a\x8e\xc8"), FoldedText("\x9a\x9e\xe8"));
    EXPECT_NE(FoldedText("\xd7"), FoldedText("\xf7"));
    EXPECT_EQ(FoldedText("").size(), 0u);
}

struct ErrorCase {
    int systemError;
    const char* message;
    int code;
};

TEST(InOutErrorTest, SystemErrorsBecomeTheLibraryMessages)
{
    // Common errno values map to fixed messages and small codes: ENOENT gives 2, the access family
    // gives 5, and ENOSPC or EDQUOT give 101. Any other errno keeps its own number as code and
    // reads "I/O error N".
    const ErrorCase cases[] = {{ENOENT, "File not found", 2}, {ENOTDIR, "Invalid filename", 3},
        {ENAMETOOLONG, "Invalid filename", 3}, {EMFILE, "Too many open files", 4},
        {ENFILE, "Too many open files", 4}, {EACCES, "File access denied", 5}, {EROFS, "File access denied", 5},
        {EISDIR, "File access denied", 5}, {ENOSPC, "Disk full", 101}, {EDQUOT, "Disk full", 101},
        {EIO, "I/O error 5", EIO}, {EFBIG, "I/O error 27", EFBIG}};
    for (const auto& c : cases) {
        const EInOutError error = InOutErrorFromSystem(c.systemError);
        EXPECT_EQ(error.Message(), c.message) << c.systemError;
        EXPECT_EQ(error.ErrorCode, c.code) << c.systemError;
    }
    EXPECT_EQ(InOutErrorMessage(ioAccessDenied), "File access denied");
    // A code with no message of its own falls back to the numbered form.
    EXPECT_EQ(InOutErrorMessage(103), "I/O error 103");
}

} // namespace
