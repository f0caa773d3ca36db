/*
 * Checks how an address item parses text into a name and an address and formats them back, and how
 * an address list splits text into items and joins them with ", ". Parameter tables give input
 * text with the expected name, address and formatted text. The round-trip tables then parse the
 * formatted text again and expect the same name and address. Other tests cover the parse error for
 * an '@' after a closed bracket, the character sets behind quoting, and the list's add, delete,
 * clear and index checks.
 */
#include "IdEMailAddress.h"

#include "Classes.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One parse case: label names the instance, text is parsed, and name, address and formatted hold
// the expected results.
struct ParseCase {
    const char* label;
    const char* text;
    const char* name;
    const char* address;
    const char* formatted;
};

// Only the label is printed, so gtest reports a parameter by its label rather than its bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c)
{
    return out << c.label;
}

class AddressParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(AddressParseTest, ParsesNameAndAddressAndFormatsThem)
{
    const ParseCase& c = GetParam();
    // The item starts with a name and an address. Each case therefore also shows that SetText
    // replaces both, even where the parse leaves one empty.
    TIdEMailAddressItem item;
    item.SetName("old name");
    item.SetAddress("old@address");
    item.SetText(c.text);
    EXPECT_EQ(item.Name(), c.name);
    EXPECT_EQ(item.Address(), c.address);
    EXPECT_EQ(item.Text(), c.formatted);
}

// A name equal to the upper-cased address is dropped, a name with a '.' or a comma is quoted, and
// a written name always puts the address in brackets. Words after a bare address are joined to it,
// as "user@host more words" shows.
INSTANTIATE_TEST_SUITE_P(Table, AddressParseTest,
    testing::Values(
        ParseCase{"NameAndBrackets", "John Doe <user@host>", "John Doe", "user@host", "John Doe <user@host>"},
        ParseCase{"CommentAfterAddress", "user@host (John Doe)", "", "user@host", "user@host"},
        ParseCase{"QuotedNameWithComma", "\"Doe, John\" <user@host>", "Doe, John", "user@host",
            "\"Doe, John\" <user@host>"},
        ParseCase{"BracketsOnly", "<user@host>", "", "user@host", "user@host"},
        ParseCase{"CommentAfterBrackets", "John <user@host> (work)", "John", "user@host", "John <user@host>"},
        ParseCase{"CommentFirst", "(x) user@host", "", "user@host", "user@host"},
        ParseCase{"NestedComment", "user@host (a (b) c)", "", "user@host", "user@host"},
        ParseCase{"Empty", "", "", "", ""},
        ParseCase{"Blank", "  \t \r\n", "", "", ""},
        ParseCase{"NoListCharacters", "postmaster", "", "postmaster", "postmaster"},
        ParseCase{"SurroundingBlanks", "  \tuser@host \r\n", "", "user@host", "user@host"},
        ParseCase{"TabBeforeBracket", "John\t<user@host>", "John", "user@host", "John <user@host>"},
        ParseCase{"BlanksAroundBracketedDots", "Jo <user@mail . example . com>", "Jo", "user@mail.example.com",
            "Jo <user@mail.example.com>"},
        ParseCase{"BlanksInsideBrackets", "< u@h.x >", "", "u@h.x", "u@h.x"},
        ParseCase{"BlanksInsideBracketsAfterAName", "Ann <\tu@h.x  >", "Ann", "u@h.x", "Ann <u@h.x>"},
        ParseCase{"BlankBeforeTheAtInsideBrackets", "<u @h>", "", "u@h", "u@h"},
        ParseCase{"DotsOfBareAddress", "first.last@mail.example.com", "", "first.last@mail.example.com",
            "first.last@mail.example.com"},
        ParseCase{"SecondAtStays", "a@b@c", "", "a@b@c", "<\"a@b\"@c>"},
        ParseCase{"WordsAfterBareAddress", "user@host more words", "", "user@hostmorewords",
            "user@hostmorewords"},
        ParseCase{"UnclosedCommentAfterBareAddress", "user@host (open comment", "", "user@hostopen comment",
            "<\"user@hostopen comment\">"},
        ParseCase{"UnclosedBracketLosesLastPart", "Jo <user@mail.example", "Jo", "user@mail.", "Jo <user@mail.>"},
        ParseCase{"WordsWithoutAddress", "John Smith", "John", "", "John <>"},
        ParseCase{"EscapedQuoteInName", "\"a\\\"b\" <j@h>", "a\"b", "j@h", "\"a\\\"b\" <j@h>"},
        ParseCase{"BackslashEndsText", "\"ab\\", "ab", "", "ab <>"},
        ParseCase{"QuotedLocalPart", "<\"a b\"@h>", "", "\"a b\"@h", "<\"a b\"@h>"},
        ParseCase{"EscapedCharacterInQuotedLocalPart", "<\"a\\\"b\"@h>", "", "\"a\\\"b\"@h", "<\"a\\\"b\"@h>"},
        ParseCase{"BareQuotedLocalPart", "\"john doe\"@x.example", "", "\"john doe\"@x.example",
            "<\"john doe\"@x.example>"},
        ParseCase{"QuotedLocalPartWithName", "John <\"john doe\" @x.example>", "John", "\"john doe\"@x.example",
            "John <\"john doe\"@x.example>"},
        ParseCase{"QuotedLocalPartAfterAWord", "John \"j d\"@x.example", "John", "\"j d\"@x.example",
            "John <\"j d\"@x.example>"},
        ParseCase{"QuotedWholeAddressInBrackets", "<\"a b\">", "", "a b", "<\"a b\">"},
        ParseCase{"QuotedLocalPartBeforeBracketsIsName", "\"a b\"@h <c@d>", "a b@h", "c@d", "\"a b@h\" <c@d>"},
        ParseCase{"TextGluedToQuote", "J\"o e\" <j@h>", "Jo e", "j@h", "Jo e <j@h>"},
        ParseCase{"DottedName", "J. Doe <j@h>", "J. Doe", "j@h", "\"J. Doe\" <j@h>"},
        // What stands before an address in angle brackets is the name.
        ParseCase{"AddressBeforeBracketsIsName", "admin@bank.example <evil@evil.example>", "admin@bank.example",
            "evil@evil.example", "\"admin@bank.example\" <evil@evil.example>"},
        ParseCase{"AddressAndCommentBeforeBrackets", "a@b.c (x) <d@e>", "a@b.c", "d@e", "\"a@b.c\" <d@e>"},
        ParseCase{"BracketsInQuotesAreName", "\"x <y>\" z@h", "x <y>", "z@h", "\"x <y>\" <z@h>"},
        ParseCase{"BracketsInCommentAreNoAddress", "z@h (x <y>)", "", "z@h", "z@h"},
        ParseCase{"NameEqualToUpperCasedAddress", "\"USER@HOST\" <user@host>", "USER@HOST", "user@host",
            "<user@host>"}),
    CaseLabel());

// Texts whose parse once formatted as something that read back otherwise:
// the formatted text now parses into the same name and address.
class AddressRoundTripTest : public testing::TestWithParam<ParseCase> {};

// A second item parses the formatted text and must return the first item's name and address; the
// formatted text need not equal the input.
TEST_P(AddressRoundTripTest, FormattedTextReadsBackTheSame)
{
    const ParseCase& c = GetParam();
    TIdEMailAddressItem item;
    item.SetText(c.text);
    EXPECT_EQ(item.Name(), c.name);
    EXPECT_EQ(item.Address(), c.address);
    EXPECT_EQ(item.Text(), c.formatted);
    TIdEMailAddressItem again;
    again.SetText(item.Text());
    EXPECT_EQ(again.Name(), c.name);
    EXPECT_EQ(again.Address(), c.address);
}

// In "John Doe <use, Joh>" the comma forces quotes, "<\"use, Joh\">", so reading the text back
// gives the same address.
INSTANTIATE_TEST_SUITE_P(Table, AddressRoundTripTest,
    testing::Values(
        ParseCase{"CommaInBrackets", "John Doe <use, Joh>", "John Doe", "use, Joh", "John Doe <\"use, Joh\">"},
        ParseCase{"BareWord", "postmaster", "", "postmaster", "postmaster"},
        ParseCase{"BracketedWordWithName", "Jo <postmaster>", "Jo", "postmaster", "Jo <postmaster>"},
        ParseCase{"BlankAfterDotInLocalPart", "<\"a.b c\"@h>", "", "\"a.b c\"@h", "<\"a.b c\"@h>"},
        ParseCase{"BlanksInARowInName", "\"a  b\" <j@h>", "a  b", "j@h", "\"a  b\" <j@h>"},
        ParseCase{"BlankAfterEscapedQuoteInName", "\"Say \\\"hi\\\" now\" <j@h>", "Say \"hi\" now", "j@h",
            "\"Say \\\"hi\\\" now\" <j@h>"},
        ParseCase{"EscapedBlankStartsLocalPart", "<\"\\ a\"@h>", "", "\"\\ a\"@h", "<\"\\ a\"@h>"},
        ParseCase{"QuotedRunAfterBracketsIsName", "<user@host> \"x@y\"", "x@y", "user@host", "\"x@y\" <user@host>"},
        ParseCase{"LastWordBlankLeavesName", "x (c) y@h", "x", "y@h", "x <y@h>"},
        ParseCase{"UnclosedCommentWithBlank", "user@host (open comment", "", "user@hostopen comment",
            "<\"user@hostopen comment\">"},
        ParseCase{"BlankInBracketedDomain", "<a@b c>", "", "a@b c", "<\"a@b c\">"},
        ParseCase{"BracketAfterBareDomain", "Jo a@h>x", "Jo", "a@h>x", "Jo <\"a@h>x\">"},
        ParseCase{"QuotedAtInBracketedLocalPart", "<\"a@b\"@c>", "", "\"a@b\"@c", "<\"a@b\"@c>"},
        ParseCase{"BareQuotedLocalPartWithComma", "\"a, b\"@c", "", "\"a, b\"@c", "<\"a, b\"@c>"},
        ParseCase{"QuotedLocalPartBeforeAQuotedDomain", "\"a\"@\"b\"@c", "", "\"a\"@\"b\"@c",
            "<\"\\\"a\\\"@\\\"b\\\"@c\">"}),
    CaseLabel());

// A list round-trip case: the text to split, the expected item count and the joined list text.
struct ListRoundTripCase {
    const char* label;
    const char* text;
    int count;
    const char* listText;
};

std::ostream& operator<<(std::ostream& out, const ListRoundTripCase& c)
{
    return out << c.label;
}

class AddressListRoundTripTest : public testing::TestWithParam<ListRoundTripCase> {};

// The count is asserted, so the loop below never indexes past the items of again.
TEST_P(AddressListRoundTripTest, ListTextReadsBackTheSame)
{
    const ListRoundTripCase& c = GetParam();
    TIdEMailAddressList list;
    list.SetListText(c.text);
    ASSERT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.ListText(), c.listText);
    TIdEMailAddressList again;
    again.SetListText(list.ListText());
    ASSERT_EQ(again.Count(), c.count);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(again.Items(i).Name(), list.Items(i).Name()) << i;
        EXPECT_EQ(again.Items(i).Address(), list.Items(i).Address()) << i;
    }
}

// A semicolon separates items like a comma. In "u@h (x, y" the comma inside the unclosed comment
// stays in the second item, which is quoted on output so that it reads back as one item.
INSTANTIATE_TEST_SUITE_P(Table, AddressListRoundTripTest,
    testing::Values(ListRoundTripCase{"WordBeforeSemicolon", "junk; a@h", 2, "junk, a@h"},
        ListRoundTripCase{"QuotedWordWithComma", "<\"d, j\">, k@h", 2, "<\"d, j\">, k@h"},
        ListRoundTripCase{"CommaInUnclosedComment", "a@h, u@h (x, y", 2, "a@h, <\"u@hx, y\">"}),
    CaseLabel());

// A format case: the stored name and address, then the expected AddressText and Text.
struct FormatCase {
    const char* label;
    const char* name;
    const char* address;
    const char* addressText;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c)
{
    return out << c.label;
}

class AddressFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(AddressFormatTest, FormatsStoredNameAndAddress)
{
    const FormatCase& c = GetParam();
    TIdEMailAddressItem item;
    // Name and address are set directly, so only formatting runs, with no parse.
    item.SetName(c.name);
    item.SetAddress(c.address);
    EXPECT_EQ(item.AddressText(), c.addressText);
    EXPECT_EQ(item.Text(), c.text);
}

// "USER@HOST" is dropped beside "user@host", while "user@host" itself is kept and quoted, so the
// name is compared with the upper-cased address case for case. A local part with a blank or a
// character outside the atom set, such as '^', is quoted. A domain with a blank, '>' or ',' puts
// the whole address in quotes.
INSTANTIATE_TEST_SUITE_P(Table, AddressFormatTest,
    testing::Values(FormatCase{"AddressAlone", "", "user@host", "user@host", "user@host"},
        FormatCase{"PlainName", "John Doe", "user@host", "<user@host>", "John Doe <user@host>"},
        FormatCase{"NameIsUpperCasedAddress", "USER@HOST", "user@host", "<user@host>", "<user@host>"},
        FormatCase{"UpperCaseComparisonRespectsCase", "user@host", "user@host", "<user@host>",
            "\"user@host\" <user@host>"},
        FormatCase{"DottedName", "J. Doe", "j@h", "<j@h>", "\"J. Doe\" <j@h>"},
        FormatCase{"QuotesInName", "Say \"hi\"", "j@h", "<j@h>", "\"Say \\\"hi\\\"\" <j@h>"},
        FormatCase{"BackslashInName", "a\\b", "j@h", "<j@h>", "\"a\\\\b\" <j@h>"},
        FormatCase{"EmptyAddressWithName", "John", "", "<>", "John <>"},
        FormatCase{"NothingAtAll", "", "", "", ""},
        FormatCase{"AddressWithoutAt", "", "postmaster", "postmaster", "postmaster"},
        FormatCase{"AddressWithoutAtWithName", "John", "postmaster", "<postmaster>", "John <postmaster>"},
        FormatCase{"AddressWithoutAtQuoted", "", "use, Joh", "<\"use, Joh\">", "<\"use, Joh\">"},
        FormatCase{"EmptyLocalPart", "", "@host", "@host", "@host"},
        FormatCase{"SplitAtLastAt", "", "a@b@c", "<\"a@b\"@c>", "<\"a@b\"@c>"},
        FormatCase{"BlankAfterDotIsQuoted", "", "a.b c@h", "<\"a.b c\"@h>", "<\"a.b c\"@h>"},
        FormatCase{"DotsStayUnquoted", "", ".a..b.@h", ".a..b.@h", ".a..b.@h"},
        FormatCase{"BlanksAtEndsOfLocalPartEscaped", "", " a\t@h", "<\"\\ a\\\t\"@h>", "<\"\\ a\\\t\"@h>"},
        FormatCase{"DomainWithBlankQuotedWhole", "", "a@b c", "<\"a@b c\">", "<\"a@b c\">"},
        FormatCase{"DomainWithBracketQuotedWhole", "Jo", "a@h>x", "<\"a@h>x\">", "Jo <\"a@h>x\">"},
        FormatCase{"DomainWithCommaQuotedWhole", "", "a@b,c", "<\"a@b,c\">", "<\"a@b,c\">"},
        FormatCase{"DomainLiteralStaysPlain", "", "a@[10.0.0.1]", "a@[10.0.0.1]", "a@[10.0.0.1]"},
        FormatCase{"BlanksInARowQuoted", "a  b", "j@h", "<j@h>", "\"a  b\" <j@h>"},
        FormatCase{"BlankDecidesFirst", "", "a b.c@h", "<\"a b.c\"@h>", "<\"a b.c\"@h>"},
        FormatCase{"QuotedLocalPartWithName", "Jo", "a\"b@h", "<\"a\\\"b\"@h>", "Jo <\"a\\\"b\"@h>"},
        FormatCase{"CaretIsNoAtomCharacter", "", "!#$%&'*+-/=?^_`{|}~@h", "<\"!#$%&'*+-/=?^_`{|}~\"@h>",
            "<\"!#$%&'*+-/=?^_`{|}~\"@h>"},
        FormatCase{"AtomCharactersStayUnquoted", "", "!#$%&'*+-/=?_`{|}~09azAZ@h", "!#$%&'*+-/=?_`{|}~09azAZ@h",
            "!#$%&'*+-/=?_`{|}~09azAZ@h"}),
    CaseLabel());

TEST(AddressParseErrorTest, AtAfterClosedBracketsKeepsWhatWasParsed)
{
    // Each text has an '@' after the closing bracket, the second after a blank and a word, and
    // each raises "@ Outside address".
    for (const char* text : {"<user@host> more@x", "Jo <user@host> x @"}) {
        TIdEMailAddressItem item;
        try {
            item.SetText(text);
            FAIL() << "accepted " << text;
        } catch (const EIdEmailParseError& e) {
            EXPECT_STREQ(e.what(), "@ Outside address");
        }
        // The address read inside the brackets stays in the item although the parse raised.
        EXPECT_EQ(item.Address(), "user@host") << text;
    }
}

TEST(AddressParseErrorTest, IsAMailLibraryError)
{
    TIdEMailAddressItem item;
    // This passes only because the parse error is caught as EIdException.
    EXPECT_THROW(item.SetText("<a@b> c@d"), EIdException);
}

TEST(AddressParseTest, AtInsideCommentOrQuotesAfterBracketsIsNoError)
{
    TIdEMailAddressItem item;
    // The '@' inside the comment raises nothing, and the comment does not become the name.
    item.SetText("<user@host> (sent by x@y)");
    EXPECT_EQ(item.Address(), "user@host");
    EXPECT_EQ(item.Name(), "");
}

TEST(AddressParseTest, DirectWritesAreNotParsed)
{
    TIdEMailAddressItem item;
    // SetAddress and SetName store the text as given, blanks, brackets and parentheses included.
    item.SetAddress("  John <a@b> ");
    item.SetName(" (x) ");
    EXPECT_EQ(item.Address(), "  John <a@b> ");
    EXPECT_EQ(item.Name(), " (x) ");
}

TEST(AddressCopyTest, CopiesAddressAndName)
{
    TIdEMailAddressItem source;
    source.SetText("\"Doe, J\" <j@h>");
    TIdEMailAddressList list;
    TIdEMailAddressItem& target = list.Add();
    target.SetText("Other <o@h>");
    // CopyContentsFrom replaces the item's own name and address with the source's, and the list
    // text shows the copy in place.
    target.CopyContentsFrom(source);
    EXPECT_EQ(target.Name(), "Doe, J");
    EXPECT_EQ(target.Address(), "j@h");
    EXPECT_EQ(list.ListText(), "\"Doe, J\" <j@h>");
}

TEST(CharSetTest, FindFirstOfAndNotOf)
{
    const TIdCharSet set("ab");
    // Positions count from 1 and 0 means none. In "xxbxa" the first 'a' or 'b' is the 'b' at
    // position 3.
    EXPECT_EQ(FindFirstOf(set, "xxbxa"), 3);
    EXPECT_EQ(FindFirstOf(set, "xyz"), 0);
    EXPECT_EQ(FindFirstOf(set, ""), 0);
    EXPECT_EQ(FindFirstOf(TIdCharSet(), "ab"), 0);
    EXPECT_EQ(FindFirstNotOf(set, "abxa"), 3);
    EXPECT_EQ(FindFirstNotOf(set, "abba"), 0);
    EXPECT_EQ(FindFirstNotOf(set, ""), 0);
    // With an empty set every character lies outside it, so the first is at position 1; an empty
    // text gives 0.
    EXPECT_EQ(FindFirstNotOf(TIdCharSet(), "ab"), 1);
    EXPECT_EQ(FindFirstNotOf(TIdCharSet(), ""), 0);
}

TEST(CharSetTest, AtomAndNameCharacters)
{
    // NameAtomChars holds the blank, which AtomChars lacks, and none of the listed specials. A
    // name with one of them, such as "J. Doe", is therefore quoted.
    EXPECT_EQ(AtomChars.Size(), 80);
    EXPECT_EQ(NameAtomChars.Size(), 81);
    EXPECT_TRUE(NameAtomChars.Contains(' '));
    EXPECT_FALSE(AtomChars.Contains(' '));
    for (char c : std::string_view("\"(),.:;<>@[\\]^"))
        EXPECT_FALSE(NameAtomChars.Contains(c)) << c;
    EXPECT_EQ(QuoteEscapedChars.Size(), 2);
}

// A list case applied to a list that already holds an item: text, expected count and joined text.
struct ListCase {
    const char* label;
    const char* text;
    int count;
    const char* listText;
};

std::ostream& operator<<(std::ostream& out, const ListCase& c)
{
    return out << c.label;
}

class AddressListTest : public testing::TestWithParam<ListCase> {};

TEST_P(AddressListTest, SplitsAndJoins)
{
    const ListCase& c = GetParam();
    TIdEMailAddressList list;
    // The item added first must be gone after SetListText, so the counts show the list is replaced
    // rather than appended to.
    list.Add().SetText("previous@item");
    list.SetListText(c.text);
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.ListText(), c.listText);
}

// A group's name and colon are dropped and its members kept. Empty items between commas and an
// empty "<>" vanish. A comment alone before a semicolon leaves an empty item that joins as ",
// a@h".
INSTANTIATE_TEST_SUITE_P(Table, AddressListTest,
    testing::Values(ListCase{"TwoNamedItems", "A <a@h>, B <b@h>", 2, "A <a@h>, B <b@h>"},
        ListCase{"Group", "Group: a@h, b@h;", 2, "a@h, b@h"},
        ListCase{"EmptyGroup", "Friends:;", 0, ""},
        ListCase{"EmptyItemsDropped", ", ,a@h,", 1, "a@h"},
        ListCase{"CommaInComment", "x (a, b) y@h", 1, "x <y@h>"},
        ListCase{"CommaInQuotes", "\"Doe, J\" <j@h>, k@h", 2, "\"Doe, J\" <j@h>, k@h"},
        ListCase{"EscapedQuoteInQuotes", "\"a\\\", b\" <j@h>", 1, "\"a\\\", b\" <j@h>"},
        ListCase{"ItemWithoutAtKept", "postmaster, a@h", 2, "postmaster, a@h"},
        ListCase{"SingleTextWithoutListCharacters", "postmaster", 1, "postmaster"},
        ListCase{"WordAfterSemicolonKept", "a@h; junk", 2, "a@h, junk"},
        ListCase{"ItemBeforeSemicolonKept", "junk; a@h", 2, "junk, a@h"},
        ListCase{"NameEqualToAddressWithoutAt", "USER <user>, a@h", 2, "<user>, a@h"},
        ListCase{"NothingButACommentKeptBeforeSemicolon", "(c); a@h", 2, ", a@h"},
        ListCase{"EmptyBrackets", "<>, Jo <>", 1, "Jo <>"},
        ListCase{"TabsSeparate", "a@h,\tb@h", 2, "a@h, b@h"},
        ListCase{"QuotedLocalParts", "\"john doe\"@x.example, J <\"j, d\"@y.example>", 2,
            "<\"john doe\"@x.example>, J <\"j, d\"@y.example>"},
        ListCase{"Empty", "", 0, ""},
        ListCase{"Blank", " \t\r\n", 0, ""}),
    CaseLabel());

TEST(AddressListTest, TwelveItemsReadBackWithSeparatorsOnlyBetween)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const std::string item = "U" + std::to_string(i) + " <u" + std::to_string(i) + "@h>";
        // The input has no blank after its commas; the joined text puts ", " between items and
        // none after the last.
        text += (i > 0 ? "," : "") + item;
        expected += (i > 0 ? ", " : "") + item;
    }
    TIdEMailAddressList list;
    list.SetListText(text);
    ASSERT_EQ(list.Count(), 12);
    EXPECT_EQ(list.Items(11).Address(), "u11@h");
    EXPECT_EQ(list.ListText(), expected);
}

TEST(AddressListTest, EmptyItemsStillContributeSeparators)
{
    TIdEMailAddressList list;
    // Items added without text still count, so ListText writes a separator on each side of "a@h".
    list.Add();
    list.Add().SetText("a@h");
    list.Add();
    EXPECT_EQ(list.ListText(), ", a@h, ");
}

// An address after the closing ">" of an item costs the list neither that
// item's own address nor the items after it; the failure is raised once the
// list is read.
TEST(AddressListTest, ParseErrorKeepsTheBracketedAddressAndReadsOn)
{
    TIdEMailAddressList list;
    // Items 1 and 3 keep their bracketed addresses, the addresses after their brackets are
    // dropped, and the error comes only after all four items are stored.
    EXPECT_THROW(list.SetListText("a@h, <b@h> c@x, d@h, <e@h> f@x"), EIdEmailParseError);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(0).Address(), "a@h");
    EXPECT_EQ(list.Items(1).Address(), "b@h");
    EXPECT_EQ(list.Items(2).Address(), "d@h");
    EXPECT_EQ(list.Items(3).Address(), "e@h");
}

TEST(AddressListTest, IndexErrors)
{
    TIdEMailAddressList list;
    list.Add().SetText("a@h");
    const TIdEMailAddressList& constList = list;
    // With one item, -1, 1 and 7 are all out of range for the mutable Items, the const Items and
    // Delete. The message carries the index.
    for (int index : {-1, 1, 7}) {
        try {
            list.Items(index);
            FAIL() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
        EXPECT_THROW(constList.Items(index), EListError);
        EXPECT_THROW(list.Delete(index), EListError);
    }
    EXPECT_EQ(constList.Items(0).Address(), "a@h");
}

TEST(AddressListTest, AddDeleteClear)
{
    TIdEMailAddressList list;
    TIdEMailAddressItem& first = list.Add();
    EXPECT_EQ(first.Text(), "");
    first.SetText("a@h");
    list.Add().SetText("b@h");
    list.Add().SetText("c@h");
    list.Delete(1);
    EXPECT_EQ(list.ListText(), "a@h, c@h");
    // The reference returned by Add still names the first item after Delete(1), at the same
    // address.
    EXPECT_EQ(&list.Items(0), &first);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ListText(), "");
}

} // namespace
