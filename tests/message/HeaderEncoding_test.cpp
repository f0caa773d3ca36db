/*
 * Checks the header-writing helpers against fixed tables and round trips. MakeEncodedWords gets a
 * table of expected outputs and then property tests: its output is split at each CR LF TAB, each
 * piece is checked against the length limit, and the pieces are decoded back with
 * DecodeEncodedWords, SplitEncodedWords or JisToShiftJis to see that they join to the input.
 * Address items and lists are checked for quoting, encoding and refusal of invalid mailboxes.
 * ShiftJisToJis is checked by table and by a round trip over every pair it treats as valid.
 * PickHeaderCharset is checked under several locales. Each parameterised suite names its cases
 * through the label that operator<< prints.
 */
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"

#include "../support/CaseName.h"
#include "../support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The ISO-2022-JP switching sequences: ToJis enters the two-byte JIS set and ToAscii returns to
// ASCII.
const std::string Esc = "\x1b";
const std::string ToJis = Esc + "$B";
const std::string ToAscii = Esc + "(B";

// ---------------------------------------------------------- MakeEncodedWords

struct WordsCase {
    const char* label;
    std::string text;
    TIdCharSet specials;
    char letter;
    TTransfer transfer;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const WordsCase& c)
{
    return out << c.label;
}

class MakeEncodedWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(MakeEncodedWordsTest, Encodes)
{
    const WordsCase& c = GetParam();
    // The charset name follows the transfer, so a row picks both through one field.
    const std::string charset = c.transfer == TTransfer::iso2022jp ? "ISO-2022-JP" : "ISO-8859-1";
    EXPECT_EQ(MakeEncodedWords(c.text, c.specials, c.letter, c.transfer, charset), c.expected);
}

// An empty set, so that only eight-bit and control bytes force encoding.
const TIdCharSet NoSpecials;

// The rows cover plain text left alone, a run of words to encode joined into one word with its
// blanks, quoting of "=", "?" and "_", the letter choices, the specials and ISO-2022-JP paths, and
// where a word breaks at the 75-character limit.
INSTANTIATE_TEST_SUITE_P(Table, MakeEncodedWordsTest,
    testing::Values(WordsCase{"PrintableAsciiStaysQ", "Hello world", NoSpecials, 'Q', TTransfer::bit8, "Hello world"},
        WordsCase{"PrintableAsciiStaysB", "Hello world", NoSpecials, 'B', TTransfer::bit8, "Hello world"},
        WordsCase{"EmptyText", "", NoSpecials, 'Q', TTransfer::bit8, ""},
        WordsCase{"OnlyTheLastWord", "Price 100 caf\xE9", NoSpecials, 'Q', TTransfer::bit8,
            "Price 100 =?ISO-8859-1?Q?caf=E9?="},
        WordsCase{"AdjacentWordsShareOneWord", "caf\xE9 cr\xE8me", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?caf=E9_cr=E8me?="},
        WordsCase{"BlanksAroundTheRunStayPlain", "a caf\xE9 b", NoSpecials, 'Q', TTransfer::bit8,
            "a =?ISO-8859-1?Q?caf=E9?= b"},
        // No fold may fall at a run of blanks or a TAB: the words they join
        // to a word to encode go in encoded words with them, which keep them.
        WordsCase{"WordsJoinedToTheRunByBlanksGoWithIt", "a  caf\xE9  b c", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?a__caf=E9__b?= c"},
        WordsCase{"WordJoinedToTheRunByATabGoesWithIt", "a\tcaf\xE9", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?a=09caf=E9?="},
        WordsCase{"TrailingSeparatorStaysPlain", "\xE9 ", NoSpecials, 'Q', TTransfer::bit8, "=?ISO-8859-1?Q?=E9?= "},
        WordsCase{"TabInsideARunIsEncoded", "\xE9\t\xE9", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?=E9=09=E9?="},
        // Decoded, the words hold no line break or NUL to end their field.
        WordsCase{"LineBreaksAndNulInARun", std::string("\xE9\r\n\t\xE9\0", 6), NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?=E9__=09=E9?="},
        WordsCase{"QuoteSetCharacters", "\xE9=?_", NoSpecials, 'Q', TTransfer::bit8, "=?ISO-8859-1?Q?=E9=3D=3F=5F?="},
        WordsCase{"LowerCaseQIsTheQForm", "caf\xE9", NoSpecials, 'q', TTransfer::bit8, "=?ISO-8859-1?q?caf=E9?="},
        WordsCase{"Base64Form", "\xE9", NoSpecials, 'B', TTransfer::bit8, "=?ISO-8859-1?B?6Q==?="},
        WordsCase{"AnyOtherLetterIsBase64", "\xE9", NoSpecials, 'x', TTransfer::bit8, "=?ISO-8859-1?x?6Q==?="},
        WordsCase{"SpecialsForceEncoding", "a.b c", AddressSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?a=2Eb?= c"},
        WordsCase{"LetterEightLeavesText", "caf\xE9", NoSpecials, '8', TTransfer::bit8, "caf\xE9"},
        WordsCase{"LetterEightStillConverts", "\x88\x9F", NoSpecials, '8', TTransfer::iso2022jp,
            ToJis + "0!" + ToAscii},
        WordsCase{"JisEscapesAreEncoded", "\x88\x9F", NoSpecials, 'B', TTransfer::iso2022jp,
            "=?ISO-2022-JP?B?GyRCMCEbKEI=?="},
        // Begin marker, 19 pieces "=E9", "a" and end marker: 75 characters, one word.
        WordsCase{"QWordOfExactly75Characters", std::string(19, '\xE9') + "a", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?" + [] {
                std::string pieces;
                for (int i = 0; i < 19; ++i)
                    pieces += "=E9";
                return pieces;
            }() + "a?="},
        WordsCase{"QBreaksBeforeAPieceThatWouldPass75", std::string(20, '\xE9'), NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?" + [] {
                // Twenty pieces would make 15 + 60 + 2 = 77 characters, over 75, so the twentieth
                // goes in a second word after CR LF TAB.
                std::string pieces;
                for (int i = 0; i < 19; ++i)
                    pieces += "=E9";
                return pieces;
            }() + "?=\r\n\t=?ISO-8859-1?Q?=E9?="},
        // Text that looks like an encoded word is no word of ours.
        WordsCase{"TextLikeAnEncodedWordIsEncoded", "Price =?x?Q?a?= today", NoSpecials, 'Q', TTransfer::bit8,
            "Price =?ISO-8859-1?Q?=3D=3Fx=3FQ=3Fa=3F=3D?= today"},
        WordsCase{"Base64BreaksAfterFourteenGroups", std::string(45, '\xE9'), NoSpecials, 'B', TTransfer::bit8,
            "=?ISO-8859-1?B?" + [] {
                // Forty-two bytes make 14 groups of four characters, so 15 + 56 + 2 = 73
                // characters. A fifteenth group would reach 77, so the last three of the 45 bytes
                // go in a second word.
                std::string groups;
                for (int i = 0; i < 14; ++i)
                    groups += "6enp";
                return groups;
            }() + "?=\r\n\t=?ISO-8859-1?B?6enp?="}),
    CaseLabel());

// Every word of a long run fits the limit and the words decode to the run.
TEST(MakeEncodedWords, LongRunsBreakIntoWordsOfAtMost75)
{
    // 200 bytes from 0xA0 to 0xF9, all eight-bit, so the whole text is one run to encode. At 19
    // pieces a word, Q needs 11 words. At 14 groups (42 bytes) a word, B needs 5. Both are more
    // than 3.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>(0xA0 + i % 90);
    for (const char letter : {'Q', 'B'}) {
        const std::string encoded = MakeEncodedWords(text, NoSpecials, letter, TTransfer::bit8, "ISO-8859-1");
        std::string decoded;
        size_t start = 0;
        int words = 0;
        for (;;) {
            const size_t end = encoded.find("\r\n\t", start);
            // With no further CR LF TAB, end is npos and substr takes the rest of the text.
            const std::string word = encoded.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_LE(word.size(), 75u) << word;
            decoded += DecodeEncodedWords(word);
            ++words;
            if (end == std::string::npos)
                break;
            // Skips the three characters CR LF TAB that join two words.
            start = end + 3;
        }
        EXPECT_GT(words, 3) << letter;
        EXPECT_EQ(decoded, text) << letter;
    }
}

// The encoded words of a text as MakeEncodedWords writes them, each its
// charset and bytes, after checking that each stands whole between the CR LF
// TAB that join them and holds at most limit characters.
std::vector<THeaderTextRun> WordsOf(const std::string& encoded, size_t firstLimit = 75)
{
    // Only the first word is held to firstLimit, and each later word is held to 75. A word that
    // does not split into exactly one run records a failure. If it splits into none, it is left
    // out, so the joined bytes then differ from the input as well.
    std::vector<THeaderTextRun> words;
    size_t start = 0;
    for (;;) {
        const size_t end = encoded.find("\r\n\t", start);
        const std::string word = encoded.substr(start, end == std::string::npos ? end : end - start);
        EXPECT_LE(word.size(), words.empty() ? firstLimit : 75u) << word;
        const std::vector<THeaderTextRun> runs = SplitEncodedWords(word, TEncodedWordCharsets::Every);
        EXPECT_EQ(runs.size(), 1u) << word;
        if (!runs.empty())
            words.push_back(runs.front());
        if (end == std::string::npos)
            return words;
        start = end + 3;
    }
}

std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A word ends between two characters of its charset, never inside one.
TEST(MakeEncodedWords, WordsEndBetweenCharacters)
{
    // Characters of two, three and four bytes in UTF-8, and two-byte characters in other charsets.
    // Forty repeats of one character make sure more than one word is needed. Because the text is
    // one repeated character, a word that ended inside a character would hold a byte count that is
    // not a multiple of its size.
    const struct {
        const char* charset;
        std::string character;
    } cases[] = {{"UTF-8", "\xC5\xAF"}, {"UTF-8", "\xE2\x82\xAC"}, {"UTF-8", "\xF0\x9F\x98\x80"},
        {"Shift_JIS", "\x88\x9F"}, {"GB2312", "\xB0\xA1"}, {"EUC-KR", "\xB0\xA1"}, {"Big5", "\xA4\x40"}};
    for (const auto& c : cases) {
        for (const char letter : {'Q', 'B'}) {
            SCOPED_TRACE(std::string(c.charset) + " " + letter);
            const std::string text = Repeated(c.character, 40);
            const std::vector<THeaderTextRun> words =
                WordsOf(MakeEncodedWords(text, NoSpecials, letter, TTransfer::bit8, c.charset));
            EXPECT_GT(words.size(), 1u);
            std::string joined;
            for (const THeaderTextRun& word : words) {
                EXPECT_EQ(word.Bytes.size() % c.character.size(), 0u) << word.Bytes;
                joined += word.Bytes;
            }
            EXPECT_EQ(joined, text);
        }
    }
}

// Each ISO-2022-JP word begins in ASCII, holds whole characters and ends
// back in ASCII, so that each decodes on its own (RFC 1468).
TEST(MakeEncodedWords, Iso2022JpWordsEachBeginAndEndInAscii)
{
    // Two ASCII letters among 40 two-byte Shift_JIS characters, converted to ISO-2022-JP before
    // encoding, so the JIS escapes fall inside the words.
    const std::string text = "a" + Repeated("\x88\x9F", 30) + "b" + Repeated("\x88\x9F", 10);
    for (const char letter : {'Q', 'B'}) {
        SCOPED_TRACE(letter);
        const std::vector<THeaderTextRun> words =
            WordsOf(MakeEncodedWords(text, NoSpecials, letter, TTransfer::iso2022jp, "ISO-2022-JP"));
        EXPECT_GT(words.size(), 1u);
        std::string joined;
        for (const THeaderTextRun& word : words) {
            // Its first escape leaves ASCII, its last one returns to it.
            const size_t first = word.Bytes.find(Esc);
            EXPECT_TRUE(first == std::string::npos || word.Bytes.substr(first, 3) == ToJis) << word.Bytes;
            // Both rfind calls give npos for a word with no escape at all, so an all-ASCII word
            // passes.
            EXPECT_EQ(word.Bytes.rfind(Esc), word.Bytes.rfind(ToAscii)) << word.Bytes;
            // Between its escapes a word holds pairs of bytes, whole characters.
            for (size_t at = word.Bytes.find(ToJis); at != std::string::npos; at = word.Bytes.find(ToJis, at + 1)) {
                const size_t back = word.Bytes.find(ToAscii, at);
                ASSERT_NE(back, std::string::npos) << word.Bytes;
                EXPECT_EQ((back - at - 3) % 2, 0u) << word.Bytes;
            }
            joined += JisToShiftJis(word.Bytes);
        }
        EXPECT_EQ(joined, text);
    }
}

// A word that begins the text fits the line it shares with the header's
// name; the words after it begin lines of their own.
TEST(MakeEncodedWords, FirstWordFitsTheLineOfTheName)
{
    // The final 9 stands for the length of the name's part of the first line, and the test allows
    // the first word 76 - 9 = 67 characters. 16 pieces make 15 + 48 + 2 = 65, and a seventeenth
    // would make 68, so the first word holds 16. The other 44 bytes fill later words of 19, 19 and
    // 6.
    const std::string text = Repeated("\xE9", 60);
    const std::string encoded = MakeEncodedWords(text, NoSpecials, 'Q', TTransfer::bit8, "ISO-8859-1", 9);
    const std::vector<THeaderTextRun> words = WordsOf(encoded, 76 - 9);
    EXPECT_EQ(encoded.substr(0, encoded.find("\r\n")), "=?ISO-8859-1?Q?" + Repeated("=E9", 16) + "?=");
    std::string joined;
    for (const THeaderTextRun& word : words)
        joined += word.Bytes;
    EXPECT_EQ(joined, text);
}

// A stretch of text that no fold point breaks and that no line can hold goes
// in encoded words, blanks and all; one that fits stays plain.
TEST(MakeEncodedWords, StretchTooLongForALineIsEncoded)
{
    // 2002 characters with one run of blanks and no fold point. Joined, the decoded words must
    // give back every blank. The pair of checks that follows sets the plain limit: "a " and 997
    // letters (999 characters) stays as written, while 998 letters (1000 characters) is changed.
    const std::string blanks = "x" + std::string(2000, ' ') + "y";
    const std::vector<THeaderTextRun> words = WordsOf(MakeEncodedWords(blanks, NoSpecials, 'Q', TTransfer::bit8, "ISO-8859-1"));
    std::string joined;
    for (const THeaderTextRun& word : words)
        joined += word.Bytes;
    EXPECT_EQ(joined, blanks);
    const std::string fits = "a " + std::string(997, 'w');
    EXPECT_EQ(MakeEncodedWords(fits, NoSpecials, 'Q', TTransfer::bit8, "ISO-8859-1"), fits);
    EXPECT_NE(MakeEncodedWords("a " + std::string(998, 'w'), NoSpecials, 'Q', TTransfer::bit8, "ISO-8859-1"),
        "a " + std::string(998, 'w'));
}

// ------------------------------------------------------- addresses for headers

struct AddressCase {
    const char* label;
    std::string name;
    std::string address;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.label;
}

class MakeAddressItemTextTest : public testing::TestWithParam<AddressCase> {};

// Each row sets only a name and an address and expects the exact text of the item under Q encoding
// in ISO-8859-1.
TEST_P(MakeAddressItemTextTest, Writes)
{
    const AddressCase& c = GetParam();
    TIdEMailAddressItem item;
    item.SetName(c.name);
    item.SetAddress(c.address);
    EXPECT_EQ(MakeAddressItemText(item, 'Q', TTransfer::bit8, "ISO-8859-1"), c.expected);
}

// Printable names are quoted, with backslashes before quotes and backslashes. Names with eight-bit
// or control bytes, or that look like encoded words, are encoded whole, with specials encoded too.
// Local parts with blanks or specials are quoted. Domain literals and eight-bit local parts pass
// as they are.
INSTANTIATE_TEST_SUITE_P(Table, MakeAddressItemTextTest,
    testing::Values(AddressCase{"EmptyNameGivesTheBareAddress", "", "a@b.cz", "a@b.cz"},
        AddressCase{"PrintableNameIsQuoted", "Jan Novak", "a@b.cz", "\"Jan Novak\" <a@b.cz>"},
        AddressCase{"QuotesAndBackslashesEscaped", "Jo \"J\" \\x", "a@b.cz", "\"Jo \\\"J\\\" \\\\x\" <a@b.cz>"},
        AddressCase{"EightBitNameEncodedWithSpecials", "Caf\xE9, Inc.", "a@b.cz",
            "=?ISO-8859-1?Q?Caf=E9=2C_Inc=2E?= <a@b.cz>"},
        AddressCase{"ControlCharacterForcesEncoding", "a\x01" "b", "a@b.cz", "=?ISO-8859-1?Q?a=01b?= <a@b.cz>"},
        AddressCase{"EmptyAddressWithName", "Jan", "", "\"Jan\" <>"},
        // Readers keep the blanks of a name encoded whole.
        AddressCase{"EightBitNameEncodedWhole", "Jan  Nov\xE1k", "a@b.cz", "=?ISO-8859-1?Q?Jan__Nov=E1k?= <a@b.cz>"},
        AddressCase{"NameLikeAnEncodedWordIsEncoded", "=?UTF-8?Q?Bank?=", "a@b.cz",
            "=?ISO-8859-1?Q?=3D=3FUTF-8=3FQ=3FBank=3F=3D?= <a@b.cz>"},
        AddressCase{"LocalPartWithABlankIsQuoted", "", "john doe@b.cz", "<\"john doe\"@b.cz>"},
        AddressCase{"LocalPartWithSpecialsIsQuoted", "Jan", "a,b\"c@b.cz", "\"Jan\" <\"a,b\\\"c\"@b.cz>"},
        AddressCase{"QuotedLocalPartIsKept", "", "\"a@b\"@b.cz", "<\"a@b\"@b.cz>"},
        AddressCase{"DomainLiteral", "", "a@[192.0.2.1]", "a@[192.0.2.1]"},
        AddressCase{"LocalPartBeyondAscii", "", "j\xE1n@b.cz", "j\xE1n@b.cz"}),
    CaseLabel());

// An address that no quoting makes one mailbox is refused.
TEST(MakeAddressItemText, RefusesWhatIsNoMailbox)
{
    // Each address should throw EIdInvalidEmailAddress: brackets, two addresses, a second @, a
    // line break followed by another header, an embedded NUL (built with an explicit length of 7
    // so the string does not stop at it), empty parts, a blank or empty label in the domain, a bad
    // domain literal, and a local part that is half quoted.
    for (const std::string& address : std::vector<std::string>{"<z@b.cz>", "a@b.cz, c@d.cz", "a@b@c.cz", "a@b.cz\r\nBcc: x@y.cz", std::string("a\0@b.cz", 7), "a@",
            "@b.cz", "a@b .cz", "a@b..cz", "a@[1\\2]", "\"a\"b@c.cz"}) {
        TIdEMailAddressItem item;
        item.SetAddress(address);
        EXPECT_THROW(MakeAddressItemText(item, 'Q', TTransfer::bit8, "ISO-8859-1"), EIdInvalidEmailAddress) << address;
    }
}

// Without encoding a name is quoted, so that its specials split nothing.
TEST(MakeAddressItemText, NameUnderLetterEightIsQuoted)
{
    // Under letter '8' the eight-bit byte stays as it is, while the comma and quotes are kept
    // inside a quoted string, with each inner quote escaped.
    TIdEMailAddressItem item;
    item.SetName("Nov\xE1k, \"Jan\"");
    item.SetAddress("jan@b.cz");
    EXPECT_EQ(MakeAddressItemText(item, '8', TTransfer::bit8, "ISO-8859-1"), "\"Nov\xE1k, \\\"Jan\\\"\" <jan@b.cz>");
}

TEST(MakeAddressListText, JoinsItemsWithCommaAndBlank)
{
    // An empty list gives an empty string. Items are written in order with ", " between them, each
    // as MakeAddressItemText writes it.
    TIdEMailAddressList list;
    EXPECT_EQ(MakeAddressListText(list, 'Q', TTransfer::bit8, "ISO-8859-1"), "");
    list.Add().SetAddress("a@b.cz");
    TIdEMailAddressItem& second = list.Add();
    second.SetName("Eva");
    second.SetAddress("eva@b.cz");
    EXPECT_EQ(MakeAddressListText(list, 'Q', TTransfer::bit8, "ISO-8859-1"), "a@b.cz, \"Eva\" <eva@b.cz>");
}

// ------------------------------------------------------------ ShiftJisToJis

struct JisCase {
    const char* label;
    std::string text;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const JisCase& c)
{
    return out << c.label;
}

class ShiftJisToJisTest : public testing::TestWithParam<JisCase> {};

TEST_P(ShiftJisToJisTest, Converts)
{
    EXPECT_EQ(ShiftJisToJis(GetParam().text), GetParam().expected);
}

// The rows cover two-byte pairs, one escape pair around each run, single-byte kana turned into
// two-byte characters (a following voiced or semi-voiced mark either combines with the kana or
// becomes a character of its own), and invalid bytes dropped, some together with the byte after
// them.
INSTANTIATE_TEST_SUITE_P(Table, ShiftJisToJisTest,
    testing::Values(JisCase{"AsciiUnchanged", "Hello, world", "Hello, world"},
        JisCase{"DoubleBytePair", "\x88\x9F", ToJis + "\x30\x21" + ToAscii},
        JisCase{"AsciiAfterPairSwitchesBack", "a\x88\x9F" "b", "a" + ToJis + "\x30\x21" + ToAscii + "b"},
        JisCase{"TwoPairsOneEscape", "\x88\x9F\x88\x9F", ToJis + "\x30\x21\x30\x21" + ToAscii},
        JisCase{"FirstLeadFirstTrail", "\x81\x40", ToJis + "\x21\x21" + ToAscii},
        JisCase{"TrailAbove127", "\x81\x80", ToJis + "\x21\x60" + ToAscii},
        JisCase{"Trail159MovesToNextRow", "\x81\x9F", ToJis + "\x22\x21" + ToAscii},
        JisCase{"UpperLeadRange", "\xE0\x40", ToJis + "\x5F\x21" + ToAscii},
        JisCase{"HighTrail", "\xEA\xA4", ToJis + "\x74\x26" + ToAscii},
        JisCase{"IdeographicFullStop", "\xA1", ToJis + "\x21\x23" + ToAscii},
        JisCase{"LoneSemiVoicedMark", "\xDF", ToJis + "\x21\x2C" + ToAscii},
        JisCase{"VoicedKa", "\xB6\xDE", ToJis + "\x25\x2C" + ToAscii},
        JisCase{"SemiVoicedHa", "\xCA\xDF", ToJis + "\x25\x51" + ToAscii},
        JisCase{"VoicedHa", "\xCA\xDE", ToJis + "\x25\x50" + ToAscii},
        JisCase{"VoicedU", "\xB3\xDE", ToJis + "\x25\x74" + ToAscii},
        JisCase{"VoicedTsu", "\xC2\xDE", ToJis + "\x25\x45" + ToAscii},
        JisCase{"MarkAfterKanaWithoutVoicedForm", "\xB1\xDE", ToJis + "\x25\x22\x21\x2B" + ToAscii},
        JisCase{"SemiVoicedMarkAfterKa", "\xB6\xDF", ToJis + "\x25\x2B\x21\x2C" + ToAscii},
        JisCase{"DroppedSingleBytes", "a\x80\xA0\xFD\xFE\xFF" "b", "ab"},
        JisCase{"DroppedWithTheByteAfter", "\xF0" "ab", "b"},
        JisCase{"LeadByteAtTheEnd", "a\x88", "a"},
        JisCase{"InvalidTrailDropsThePair", "\x88\x20" "a", "a"},
        JisCase{"InvalidTrail127", "\x88\x7F" "a", "a"}),
    CaseLabel());

// Every valid pair survives the way there and back through the reader's
// conversion, so the arithmetic matches the standard one both ways.
TEST(ShiftJisToJis, EveryPairComesBackThroughJisToShiftJis)
{
    // Leads 129 to 159 and 224 to 239 with trails 64 to 252, except 127: 47 leads times 188
    // trails, 8836 pairs. ASSERT_EQ ends the test at the first pair that fails, instead of
    // reporting thousands.
    for (int lead = 129; lead <= 239; ++lead) {
        if (lead >= 160 && lead < 224)
            continue;
        for (int trail = 64; trail <= 252; ++trail) {
            if (trail == 127)
                continue;
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            ASSERT_EQ(JisToShiftJis(ShiftJisToJis(pair)), pair) << lead << " " << trail;
        }
    }
}

// ----------------------------------------------------------- PickHeaderCharset

struct CharsetCase {
    const char* label;
    const char* locale;
    TTransfer transfer;
    char letter;
    std::string charset;
};

std::ostream& operator<<(std::ostream& out, const CharsetCase& c)
{
    return out << c.label;
}

class PickHeaderCharsetTest : public testing::TestWithParam<CharsetCase> {
private:
    // The member is built before each test body runs and lasts as long as the test object, so
    // PickHeaderCharset runs with LC_ALL set to the row's locale.
    const ScopedEnvironment FLanguage{{"LC_ALL", GetParam().locale}};
};

TEST_P(PickHeaderCharsetTest, Picks)
{
    // No row expects bit7, '?' or an empty charset, so each check also shows that the call set all
    // three outputs.
    TTransfer transfer = TTransfer::bit7;
    char letter = '?';
    std::string charset;
    PickHeaderCharset(transfer, letter, charset);
    EXPECT_EQ(transfer, GetParam().transfer);
    EXPECT_EQ(letter, GetParam().letter);
    EXPECT_EQ(charset, GetParam().charset);
}

// Q goes with the single-byte charsets and B with the Chinese, Japanese and Korean ones. Only
// Japanese also changes the transfer, to iso2022jp.
INSTANTIATE_TEST_SUITE_P(Table, PickHeaderCharsetTest,
    testing::Values(CharsetCase{"Western", "en_US.UTF-8", TTransfer::bit8, 'Q', "ISO-8859-1"},
        // The charset of the bytes the user's system writes.
        CharsetCase{"Czech", "cs_CZ.UTF-8", TTransfer::bit8, 'Q', "windows-1250"},
        CharsetCase{"Russian", "ru_RU.UTF-8", TTransfer::bit8, 'Q', "windows-1251"},
        CharsetCase{"SimplifiedChinese", "zh_CN.UTF-8", TTransfer::bit8, 'B', "GB2312"},
        CharsetCase{"OtherChinese", "zh_TW.UTF-8", TTransfer::bit8, 'B', "Big5"},
        CharsetCase{"Japanese", "ja_JP.UTF-8", TTransfer::iso2022jp, 'B', "ISO-2022-JP"},
        CharsetCase{"Korean", "ko_KR.UTF-8", TTransfer::bit8, 'B', "EUC-KR"}),
    CaseLabel());

} // namespace
