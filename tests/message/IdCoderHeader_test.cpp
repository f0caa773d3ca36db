/*
 * Tests the header text decoders through gtest tables. DecodeEncodedWords turns encoded words into
 * their bytes, keeps malformed words and words of other charsets as text, drops NULs, and joins
 * adjacent words without the white space between them. SplitEncodedWords gives the same header as
 * a run list, with the declared charset of each run. JisToShiftJis, Base64CharValue and PosFrom
 * are checked as the helpers below that decoding.
 */
#include "IdCoderHeader.h"

#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* label;
    std::string header;
    std::string expected;
};

// gtest prints a failing parameter through this operator, so a failure names the case by its label
// rather than by the bytes of its strings.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c)
{
    return out << c.label;
}

class DecodeEncodedWordsTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeEncodedWordsTest, Decodes)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeEncodedWords(c.header), c.expected);
}

// Some literals are split into two adjacent pieces. "a\xC3\xA9" "b" keeps the hex escape from
// taking in the b. The split between "?" and "?=" keeps the three characters from reading as a
// trigraph. In Base64UnknownCharactersCountAsZero, Q has the value 16 and * counts as 0, so the
// first byte is 16 shifted left by 2, which is 0x40, the '@'.
INSTANTIATE_TEST_SUITE_P(Table, DecodeEncodedWordsTest,
    testing::Values(DecodeCase{"QuotedWithUnderscores", "=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Caf\xE9 au lait"},
        DecodeCase{"Base64Windows", "=?windows-1250?B?QUJD?=", "ABC"},
        // White space between two adjacent words is no part of the text: a
        // character split across two words comes out whole.
        DecodeCase{"FoldedBase64Words", "=?ISO-8859-2?B?QUJD?= =?ISO-8859-2?B?REVG?=", "ABCDEF"},
        DecodeCase{"CharacterSplitAcrossWords", "=?utf-8?b?0LvQ?= =?utf-8?b?tdC9?=", "\xD0\xBB\xD0\xB5\xD0\xBD"},
        DecodeCase{"FoldAndTabsBetweenWords", "=?ISO-8859-1?Q?a?=\r\n \t=?ISO-8859-1?Q?b?=\t=?ISO-8859-1?Q?c?=", "abc"},
        DecodeCase{"BlanksBetweenWordAndTextStay", "Re:  =?ISO-8859-1?Q?a?= b =?ISO-8859-1?Q?c?= ", "Re:  a b c "},
        DecodeCase{"BlankBeforeAWordLeftAsItStandsStays", "=?ISO-8859-1?Q?a?= =?KOI8-R?B?QUJD?=",
            "a =?KOI8-R?B?QUJD?="},
        DecodeCase{"BlankBeforeABrokenWordStays", "=?ISO-8859-1?Q?a?= =?ISO-8859-1?X?b?=", "a =?ISO-8859-1?X?b?="},
        DecodeCase{"Base64Padding", "=?ISO-8859-1?B?QQ==?=", "A"},
        // Padding carries no data, also where a sender set bits that the
        // last byte has no room for.
        DecodeCase{"Base64PaddedGroupOfThree", "Re: =?UTF-8?B?b25=?=", "Re: on"},
        DecodeCase{"Base64PaddedGroupOfTwo", "=?ISO-8859-1?B?QR==?=", "A"},
        DecodeCase{"Base64ThreeCharactersWithoutPadding", "=?ISO-8859-1?B?QUJ?=", "AB"},
        DecodeCase{"Base64PaddingInTheMiddle", "=?ISO-8859-1?B?QR==QUJD?=", "AABC"},
        DecodeCase{"Base64UnknownCharactersCountAsZero", "=?ISO-8859-1?B?Q*==?=", "@"},
        DecodeCase{"Utf8Decoded", "=?UTF-8?Q?x?=", "x"},
        DecodeCase{"Utf8Base64KeepsItsBytes", "Re: =?utf-8?B?bmHDr3Zl?=", "Re: na\xC3\xAFve"},
        DecodeCase{"Utf8BetweenOtherWords", "=?ISO-8859-1?Q?a?= =?UTF-8?Q?=C3=A9?= =?WINDOWS-1250?Q?b?=", "a\xC3\xA9" "b"},
        DecodeCase{"UsAsciiStays", "=?US-ASCII?Q?x?=", "=?US-ASCII?Q?x?="},
        DecodeCase{"Koi8Stays", "=?KOI8-R?B?QUJD?=", "=?KOI8-R?B?QUJD?="},
        DecodeCase{"UnfinishedStays", "=?ISO-8859-1?Q?unfinished", "=?ISO-8859-1?Q?unfinished"},
        DecodeCase{"MissingEncodingStays", "Re: =?ISO-8859-1 x", "Re: =?ISO-8859-1 x"},
        DecodeCase{"EmptyEncodedText", "a=?ISO-8859-1?Q?" "?=b", "ab"},
        DecodeCase{"WindowsBeforeIso", "=?WINDOWS-1250?Q?a?= =?ISO-8859-2?Q?b?=", "ab"},
        DecodeCase{"NoTerminator", "x =?windows-1250?Q?abc", "x =?windows-1250?Q?abc"},
        DecodeCase{"LowerCasePrefixAndLetter", "Re: =?iso-8859-2?q?P=F8=EDloha?= end", "Re: P\xF8\xEDloha end"},
        DecodeCase{"LowerCaseHexDigits", "=?ISO-8859-1?Q?=3d=3D=e9?=", "==\xE9"},
        DecodeCase{"GluedToText", "abc=?ISO-8859-1?Q?x?=def", "abcxdef"},
        DecodeCase{"TooFewAfterEquals", "=?ISO-8859-1?Q?a=4?=", "a=4"},
        DecodeCase{"EqualsAtEnd", "=?ISO-8859-1?Q?a=?=", "a="},
        DecodeCase{"NonHexEscapeStays", "=?ISO-8859-1?Q?=4G?=", "=4G"},
        DecodeCase{"EqualsWithoutHexDigitsStandsForItself", "=?ISO-8859-1?Q?x=Z_y=_Az?=", "x=Z y= Az"},
        DecodeCase{"EqualsBeforeAnUnderscore", "=?ISO-8859-1?Q?100=_=E9?=", "100= \xE9"},
        DecodeCase{"EqualsBeforeOneHexDigit", "=?ISO-8859-1?Q?=E=E9?=", "=E\xE9"},
        // The word ends at the first "?=": the escapes before it stand for
        // themselves, and the "?=" after it is text.
        DecodeCase{"BrokenEscapesAndATerminatorAfterTheWord", "=?ISO-8859-1?Q?=4G=ZZ=?=?=", "=4G=ZZ=?="},
        DecodeCase{"SingleWord", "=?ISO-8859-1?Q?a?=", "a"},
        DecodeCase{"NonHexEscapeDoesNotStopLaterWords", "=?ISO-8859-1?Q?=GG?= =?windows-1250?Q?=E8?=", "=GG\xE8"},
        DecodeCase{"EncodedNulRemoved", "=?ISO-8859-1?Q?a=00b?=", "ab"},
        DecodeCase{"NulOutsideWordsRemoved", "a\0b\0"s, "ab"},
        DecodeCase{"BareIsoCharset", "=?ISO?Q?x?=", "x"},
        DecodeCase{"BareWindowsCharset", "=?WINDOWS?Q?x?=", "x"},
        DecodeCase{"PlainText", "Hello, world", "Hello, world"},
        DecodeCase{"Empty", "", ""},
        // Only B and Q are encodings, and nothing inside a word is white
        // space; any other "=?" is ordinary text.
        DecodeCase{"LongerEncodingStays", "=?ISO-8859-1?Qx?a_b?=", "=?ISO-8859-1?Qx?a_b?="},
        DecodeCase{"OtherEncodingLetterStays", "=?UTF-8?X?QUJD?=", "=?UTF-8?X?QUJD?="},
        DecodeCase{"BlankBeforeTheLetterStays", "=?UTF-8? Q?abc?=", "=?UTF-8? Q?abc?="},
        DecodeCase{"BlankInTheCharsetStays", "=?UTF-8 ?Q?abc?=", "=?UTF-8 ?Q?abc?="},
        DecodeCase{"BlankInTheTextStays", "=?UTF-8?B?QU JD?=", "=?UTF-8?B?QU JD?="},
        DecodeCase{"BrokenWordHoldingAnotherWordsStart", "=?ISO-8859-1?Q?broken =?ISO-8859-1?Q?x?=",
            "=?ISO-8859-1?Q?broken x"},
        DecodeCase{"WrongLetterBeforeAnotherWordsStart", "=?ISO-8859-1?Qx=?ISO-8859-1?Q?y?=", "=?ISO-8859-1?Qxy"},
        DecodeCase{"QuestionMarkInTheText", "=?ISO-8859-1?Q?Why?" "?=", "Why?"},
        DecodeCase{"Iso2022JpToShiftJis", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "\x88\x9F"},
        DecodeCase{"Iso2022JpCharsetIgnoresCase", "=?iso-2022-jp?Q?=1B$B0!=1B(B?=", "\x88\x9F"},
        // Decoded bytes are never read as words again.
        DecodeCase{"DecodedBytesAreNotReadAsWords", "=?ISO-8859-1?Q?z=3D=3FISO-8859-1=3FQ=3Fy=3F=3D?=",
            "z=?ISO-8859-1?Q?y?="},
        DecodeCase{"WordAtStartOfReplacementStays", "=?ISO-8859-1?Q?=3D=3FISO-8859-1=3FQ=3Fy=3F=3D?=",
            "=?ISO-8859-1?Q?y?="}),
    CaseLabel());

// Byte 0 is left out because an encoded NUL is removed. For each other byte, hex[byte / 16] and
// hex[byte % 16] build its escape; for example, 233 gives =E9. The expected text holds the same
// raw byte, because ISO-8859-2 words are not converted and adjacent words join without a gap.
TEST(DecodeEncodedWordsTest, BytesAboveAsciiStayUnchanged)
{
    std::string header = "x";
    std::string expected = "x";
    for (int byte = 1; byte < 256; ++byte) {
        const char hex[] = "0123456789ABCDEF";
        header += "=?ISO-8859-2?Q?="s + hex[byte / 16] + hex[byte % 16] + "?=";
        expected += static_cast<char>(byte);
    }
    EXPECT_EQ(DecodeEncodedWords(header), expected);
}

// Each run as its charset in brackets, empty for bytes outside words, and its bytes.
std::vector<std::string> RunTexts(std::string_view header, TEncodedWordCharsets charsets = TEncodedWordCharsets::Decoded)
{
    // Each run is flattened into one string so that a whole split compares as a single vector. An
    // encoded run is prefixed with its charset as the header spelled it, and a plain run with
    // empty brackets.
    std::vector<std::string> texts;
    for (const THeaderTextRun& run : SplitEncodedWords(header, charsets))
        texts.push_back((run.Encoded ? "[" + run.Charset + "]" : "[]") + run.Bytes);
    return texts;
}

TEST(SplitEncodedWordsTest, GivesEachWordWithItsDeclaredCharsetAndBytes)
{
    // The ISO-2022-JP word keeps its own bytes; only the decoded text turns
    // them into Shift-JIS.
    EXPECT_EQ(RunTexts("Re: =?ISO-2022-JP?B?GyRCMCEbKEI=?=\r\n =?utf-8?q?a_b?= x"),
        (std::vector<std::string>{"[]Re: ", "[ISO-2022-JP]\x1b$B0!\x1b(B", "[utf-8]a b", "[] x"}));
    // Under the default Decoded set, a word with the letter X and a KOI8-R word are not runs of
    // their own, so the whole header, blanks included, stays one plain run.
    EXPECT_EQ(RunTexts("a =?UTF-8?X?b?= =?KOI8-R?Q?c?= d"),
        (std::vector<std::string>{"[]a =?UTF-8?X?b?= =?KOI8-R?Q?c?= d"}));
    // Two words glued with no gap give two runs, and an empty encoded text still gives a run with
    // no bytes. The literal is split to avoid a trigraph.
    EXPECT_EQ(RunTexts("=?iso-8859-2?Q?=E8?==?windows-1250?Q?" "?="),
        (std::vector<std::string>{"[iso-8859-2]\xE8", "[windows-1250]"}));
    // An empty header gives no runs at all, not one empty plain run.
    EXPECT_EQ(RunTexts(""), std::vector<std::string>{});
}

TEST(SplitEncodedWordsTest, FindsTheWordsOfEveryCharsetWhenAskedTo)
{
    // With Every, words of any charset become runs that keep their raw bytes, and the blanks
    // between adjacent words vanish. The X word is still not a word, so the blank before it stays
    // in the last plain run.
    EXPECT_EQ(RunTexts("a =?KOI8-R?B?8NLJ18XU?= =?us-ascii?Q?b?= =?GB2312?B?xOO6ww==?= =?UTF-8?X?c?= d",
                  TEncodedWordCharsets::Every),
        (std::vector<std::string>{"[]a ", "[KOI8-R]\xf0\xd2\xc9\xd7\xc5\xd4", "[us-ascii]b", "[GB2312]\xc4\xe3\xba\xc3",
            "[] =?UTF-8?X?c?= d"}));
    // The same KOI8-R word under the default charsets stays inside the plain text.
    EXPECT_EQ(RunTexts("a =?KOI8-R?Q?c?= d"), (std::vector<std::string>{"[]a =?KOI8-R?Q?c?= d"}));
}

struct JisCase {
    const char* label;
    std::string jis;
    std::string shiftJis;
};

std::ostream& operator<<(std::ostream& out, const JisCase& c)
{
    return out << c.label;
}

class JisToShiftJisTest : public testing::TestWithParam<JisCase> {};

TEST_P(JisToShiftJisTest, Converts)
{
    EXPECT_EQ(JisToShiftJis(GetParam().jis), GetParam().shiftJis);
}

// The expected values follow one arithmetic. For lead 0x30, (0x30 + 1) >> 1 is 0x18, and 0x18 +
// 0x70 gives 0x88; an even lead adds 0x7E to the trail, so 0x21 becomes 0x9F. For odd lead 0x31,
// the trail gains 0x1F, and 0x60 reaches 0x7F, so it moves up one to 0x80. For lead 0x60, the sum
// 0xA0 moves up by 0x40 to 0xE0. Escapes other than ESC $ B and ESC ( B are dropped and leave the
// mode unchanged, so "0!" after ESC $ @ passes through as single bytes.
INSTANTIATE_TEST_SUITE_P(Table, JisToShiftJisTest,
    testing::Values(JisCase{"EvenLeadByte", "\x1b$B\x30\x21\x1b(B", "\x88\x9F"},
        JisCase{"OddLeadLowTrail", "\x1b$B\x31\x21", "\x89\x40"},
        JisCase{"OddLeadHighTrail", "\x1b$B\x31\x60", "\x89\x80"},
        JisCase{"HighLeadByte", "\x1b$B\x60\x21", "\xE0\x9F"},
        JisCase{"AsciiUnchanged", "plain text 123", "plain text 123"},
        JisCase{"MixedModes", "a\x1b$B\x30\x21\x31\x21\x1b(Bb", "a\x88\x9F\x89\x40" "b"},
        JisCase{"LoneLastByteDropped", "\x1b$B\x30\x21\x30", "\x88\x9F"},
        JisCase{"EscAtEnd", "ab\x1b", "ab"},
        JisCase{"EscWithOneByteAfter", "ab\x1b(", "ab("},
        JisCase{"OtherEscapesKeepMode", "\x1b(Jx\x1b$@\x30\x21", "x0!"},
        JisCase{"OtherEscapeInDoubleByteMode", "\x1b$B\x1b(J\x30\x21", "\x88\x9F"},
        JisCase{"Empty", "", ""}),
    CaseLabel());

// Every character outside the alphabet counts as 0, which is why unknown characters inside a B
// word decode as zero bits.
TEST(Base64CharValueTest, AlphabetAndOthers)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        EXPECT_EQ(Base64CharValue(alphabet[i]), static_cast<int>(i)) << alphabet[i];
    // The s suffix makes this a std::string, so the range loop does not visit a trailing NUL
    // terminator.
    for (char c : "=?-_ \x80\xff"s)
        EXPECT_EQ(Base64CharValue(c), 0) << static_cast<int>(c);
}

// Positions are 1-based and 0 means not found. A start of 0, 1 or 2 all find the b at 2, while a
// start of 3 begins at the c and finds the b at 4. A start past the end, an empty needle or a
// needle longer than the text all give 0.
TEST(PosFromTest, FindsFromStart)
{
    EXPECT_EQ(PosFrom("b", "abcb", 0, false), 2);
    EXPECT_EQ(PosFrom("b", "abcb", 1, false), 2);
    EXPECT_EQ(PosFrom("b", "abcb", 2, false), 2);
    EXPECT_EQ(PosFrom("b", "abcb", 3, false), 4);
    EXPECT_EQ(PosFrom("b", "abcb", 5, false), 0);
    EXPECT_EQ(PosFrom("x", "abcb", 0, false), 0);
    EXPECT_EQ(PosFrom("", "abcb", 0, false), 0);
    EXPECT_EQ(PosFrom("abcbx", "abcb", 0, false), 0);
    EXPECT_EQ(PosFrom("ISO", "=?iso", 0, false), 0);
}

TEST(PosFromTest, IgnoringCase)
{
    EXPECT_EQ(PosFrom("ISO", "=?iso-8859-2", 0, true), 3);
    // Ignoring case also pairs these two bytes above 127 as one letter, so the match starts at the
    // second position.
    EXPECT_EQ(PosFrom("\x8a" "A", "x\x9a" "a", 0, true), 2); // Š and š
    // The start of 4 skips the match at 3 and finds the next one at 9.
    EXPECT_EQ(PosFrom("iso", "=?ISO =?iso", 4, true), 9);
    EXPECT_EQ(PosFrom("q", "abc", 0, true), 0);
}

} // namespace
