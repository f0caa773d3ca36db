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
    const std::string charset = c.transfer == TTransfer::iso2022jp ? "ISO-2022-JP" : "ISO-8859-1";
    EXPECT_EQ(MakeEncodedWords(c.text, c.specials, c.letter, c.transfer, charset), c.expected);
}

const TIdCharSet NoSpecials;

INSTANTIATE_TEST_SUITE_P(Table, MakeEncodedWordsTest,
    testing::Values(WordsCase{"PrintableAsciiStaysQ", "Hello world", NoSpecials, 'Q', TTransfer::bit8, "Hello world"},
        WordsCase{"PrintableAsciiStaysB", "Hello world", NoSpecials, 'B', TTransfer::bit8, "Hello world"},
        WordsCase{"EmptyText", "", NoSpecials, 'Q', TTransfer::bit8, ""},
        WordsCase{"OnlyTheLastWord", "Price 100 caf\xE9", NoSpecials, 'Q', TTransfer::bit8,
            "Price 100 =?ISO-8859-1?Q?caf=E9?="},
        WordsCase{"AdjacentWordsShareOneWord", "caf\xE9 cr\xE8me", NoSpecials, 'Q', TTransfer::bit8,
            "=?ISO-8859-1?Q?caf=E9_cr=E8me?="},
        WordsCase{"SeparatorsAroundTheRunStayPlain", "a  caf\xE9  b", NoSpecials, 'Q', TTransfer::bit8,
            "a  =?ISO-8859-1?Q?caf=E9?=  b"},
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
                std::string pieces;
                for (int i = 0; i < 19; ++i)
                    pieces += "=E9";
                return pieces;
            }() + "?=\r\n\t=?ISO-8859-1?Q?=E9?="},
        WordsCase{"Base64BreaksAfterFourteenGroups", std::string(45, '\xE9'), NoSpecials, 'B', TTransfer::bit8,
            "=?ISO-8859-1?B?" + [] {
                std::string groups;
                for (int i = 0; i < 14; ++i)
                    groups += "6enp";
                return groups;
            }() + "?=\r\n\t=?ISO-8859-1?B?6enp?="}),
    CaseLabel());

// Every word of a long run fits the limit and the words decode to the run.
TEST(MakeEncodedWords, LongRunsBreakIntoWordsOfAtMost75)
{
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
            const std::string word = encoded.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_LE(word.size(), 75u) << word;
            decoded += DecodeEncodedWords(word);
            ++words;
            if (end == std::string::npos)
                break;
            start = end + 3;
        }
        EXPECT_GT(words, 3) << letter;
        EXPECT_EQ(decoded, text) << letter;
    }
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

TEST_P(MakeAddressItemTextTest, Writes)
{
    const AddressCase& c = GetParam();
    TIdEMailAddressItem item;
    item.SetName(c.name);
    item.SetAddress(c.address);
    EXPECT_EQ(MakeAddressItemText(item, 'Q', TTransfer::bit8, "ISO-8859-1"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MakeAddressItemTextTest,
    testing::Values(AddressCase{"EmptyNameGivesTheBareAddress", "", "a@b.cz", "a@b.cz"},
        AddressCase{"PrintableNameIsQuoted", "Jan Novak", "a@b.cz", "\"Jan Novak\" <a@b.cz>"},
        AddressCase{"QuotesAndBackslashesEscaped", "Jo \"J\" \\x", "a@b.cz", "\"Jo \\\"J\\\" \\\\x\" <a@b.cz>"},
        AddressCase{"EightBitNameEncodedWithSpecials", "Caf\xE9, Inc.", "a@b.cz",
            "=?ISO-8859-1?Q?Caf=E9=2C_Inc=2E?= <a@b.cz>"},
        AddressCase{"ControlCharacterForcesEncoding", "a\x01" "b", "a@b.cz", "=?ISO-8859-1?Q?a=01b?= <a@b.cz>"},
        AddressCase{"EmptyAddressWithName", "Jan", "", "\"Jan\" <>"}),
    CaseLabel());

TEST(MakeAddressListText, JoinsItemsWithCommaAndBlank)
{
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
    const ScopedEnvironment FLanguage{{"LC_ALL", GetParam().locale}};
};

TEST_P(PickHeaderCharsetTest, Picks)
{
    TTransfer transfer = TTransfer::bit7;
    char letter = '?';
    std::string charset;
    PickHeaderCharset(transfer, letter, charset);
    EXPECT_EQ(transfer, GetParam().transfer);
    EXPECT_EQ(letter, GetParam().letter);
    EXPECT_EQ(charset, GetParam().charset);
}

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
