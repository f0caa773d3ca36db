/*
 * Table-driven tests of TIdMessage::ApplyHeaderLines. Each case adds raw lines to HeaderLines,
 * applies them, and reads every field in Fields as text, comparing it with the case's expectation,
 * else with Defaults, else with the empty string, so a field that is written without being asked
 * for also fails. The cases pin down several rules: header names match ignoring case, the first
 * line of a name wins, folded lines are joined, encoded words are decoded only in some fields, and
 * a malformed address keeps what parsed before it. The standalone tests check that fields are
 * cleared without their header, that other members are left alone, that boundaries are not pushed
 * twice, and that direct address setters still throw.
 */
#include "IdMessage.h"

#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "../support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

namespace {

// Local time is UTC here, so that dates read as written minus their zone.
const bool UtcZone = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The lambda runs during static initialization, before any test, so every date the tables
    // expect is read with local time equal to UTC.
    return true;
}();

// Items are joined with "|", so a list reads as one comparable string, e.g. {"a", "b"} gives
// "a|b".
std::string Joined(const TStringList& list)
{
    std::string result;
    for (const std::string& item : list)
        result += (result.empty() ? "" : "|") + item;
    return result;
}

// Each address reads as Name<Address> and entries are joined with "|"; an address without a
// display name reads "<a@h>".
std::string Addresses(const TIdEMailAddressList& list)
{
    std::string result;
    for (int i = 0; i < list.Count(); ++i)
        result += (i == 0 ? "" : "|") + list.Items(i).Name() + "<" + list.Items(i).Address() + ">";
    return result;
}

// An empty item reads "<>", which is the default that Defaults gives From, Sender and
// ReceiptRecipient.
std::string Address(const TIdEMailAddressItem& item)
{
    return item.Name() + "<" + item.Address() + ">";
}

// Every field that header processing writes, as a text that the tables compare.
const std::map<std::string, std::function<std::string(const TIdMessage&)>> Fields = {
    {"ContentType", [](const TIdMessage& m) { return m.ContentType(); }},
    {"CharSet", [](const TIdMessage& m) { return m.CharSet(); }},
    {"ContentTransferEncoding", [](const TIdMessage& m) { return m.ContentTransferEncoding(); }},
    {"ContentDisposition", [](const TIdMessage& m) { return m.ContentDisposition(); }},
    {"Subject", [](const TIdMessage& m) { return m.Subject(); }},
    {"From", [](const TIdMessage& m) { return Address(m.From()); }},
    {"MessageId", [](const TIdMessage& m) { return m.MessageId(); }},
    {"NewsGroups", [](const TIdMessage& m) { return Joined(m.NewsGroups()); }},
    {"Recipients", [](const TIdMessage& m) { return Addresses(m.Recipients()); }},
    {"CCList", [](const TIdMessage& m) { return Addresses(m.CCList()); }},
    {"Organization", [](const TIdMessage& m) { return m.Organization(); }},
    {"ReceiptRecipient", [](const TIdMessage& m) { return Address(m.ReceiptRecipient()); }},
    {"References", [](const TIdMessage& m) { return m.References(); }},
    {"ReplyTo", [](const TIdMessage& m) { return Addresses(m.ReplyTo()); }},
    {"Date", [](const TIdMessage& m) { return std::to_string(m.Date()); }},
    {"Sender", [](const TIdMessage& m) { return Address(m.Sender()); }},
    {"Priority", [](const TIdMessage& m) { return std::to_string(static_cast<int>(m.Priority())); }},
    {"Boundaries", [](const TIdMessage& m) { return Joined(m.BoundaryStack().Boundaries()); }},
};

// The title doubles as the test name, after the renaming done at INSTANTIATE_TEST_SUITE_P.
struct HeaderCase {
    const char* title;
    std::vector<std::string> lines;
    // Field name and the expected text; fields not named must read empty (or
    // their default).
    std::map<std::string, std::string> expected;
};

// The expected date goes through the same std::to_string as the Date reader, so both texts have
// the same six decimals. For example, "08:05:09 +0100" is expected as DateText(..., 7, 5, 9),
// because local time here is UTC.
std::string DateText(int year, int month, int day, int hour, int minute, int second)
{
    return std::to_string(EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0));
}

// These are values for fields that are not empty when no header sets them: the empty addresses
// read "<>", Priority reads 2 (mpNormal, as the clearing test below shows) and Date reads the text
// of 0.0.
const std::map<std::string, std::string> Defaults = {
    {"From", "<>"}, {"ReceiptRecipient", "<>"}, {"Sender", "<>"}, {"Priority", "2"},
    {"Date", std::to_string(0.0)}};

// Some edge cases to note. "Subject : not this" has the name "Subject " and " Subject:" has a
// leading blank, so neither matches, and a line with no colon is skipped. In "an empty value is
// found too", an empty first Subject still wins over the second. In the "bad ..." cases, the
// address parse stops at the stray text, keeps the items already read and still applies the later
// headers.
const HeaderCase HeaderCases[] = {
    {"no header lines", {}, {}},
    {"plain values",
        {"Content-Type: text/plain; charset=iso-8859-2", "Content-Transfer-Encoding: quoted-printable",
            "Content-Disposition: inline", "Organization: =?ISO-8859-1?Q?Caf=E9?=", "References: <a@b> <c@d>",
            "Message-Id: <1@host>"},
        {{"ContentType", "text/plain; charset=iso-8859-2"}, {"CharSet", "ISO-8859-2"},
            {"ContentTransferEncoding", "quoted-printable"}, {"ContentDisposition", "inline"},
            {"Organization", "=?ISO-8859-1?Q?Caf=E9?="}, {"References", "<a@b> <c@d>"},
            {"MessageId", "<1@host>"}}},
    {"names ignore case", {"MESSAGE-ID: <2@host>", "subject: hi", "fRoM: a@h"},
        {{"MessageId", "<2@host>"}, {"Subject", "hi"}, {"From", "<a@h>"}}},
    {"a name is the text before the first colon",
        {"Subject : not this", " Subject: nor this", "Subject", "Subject:first: with colon", "Subject: second"},
        {{"Subject", "first: with colon"}}},
    {"an empty value is found too", {"Subject:", "Subject: second"}, {}},
    {"folded subject is joined", {"Subject: Hello", " big", "\tworld"}, {{"Subject", "Hello big world"}}},
    {"encoded subject is decoded", {"Subject: =?ISO-8859-2?Q?P=F8=edli=9a?= =?windows-1250?B?xb5sdQ==?="},
        {{"Subject", "P\xf8\xedli\x9a\xc5\xbelu"}}},
    {"utf-8 words keep their bytes", {"Subject: =?UTF-8?Q?a=C3=A9?="}, {{"Subject", "a\xC3\xA9"}}},
    {"from with a decoded display name", {"From: =?ISO-8859-1?Q?Jos=E9_Doe?= <jose@example.org>"},
        {{"From", "Jos\xe9 Doe<jose@example.org>"}}},
    {"a name's encoded comma is decoded after the parse", {"From: =?ISO-8859-1?Q?Doe=2C_John?= <j@h>"},
        {{"From", "Doe, John<j@h>"}}},
    {"an address before the brackets of from is its name", {"From: admin@bank.example <evil@evil.example>"},
        {{"From", "admin@bank.example<evil@evil.example>"}}},
    {"an encoded address before the brackets of from is its name",
        {"From: =?utf-8?q?admin=40bank.example?= <evil@evil.example>"},
        {{"From", "admin@bank.example<evil@evil.example>"}}},
    {"from of a bracketed address and a bare one gives the first", {"From: Bob <bob@x.example>, alice@y.example"},
        {{"From", "Bob<bob@x.example>"}}},
    {"encoded commas and at signs of To names split nothing",
        {"To: =?utf-8?q?Doe=2C_John?= <j@example.org>, =?utf-8?q?a=40b?= <c@d>"},
        {{"Recipients", "Doe, John<j@example.org>|a@b<c@d>"}}},
    {"a name of adjacent encoded words", {"Cc: =?utf-8?b?0LvQ?=  =?utf-8?b?tdC9?= <l@h>"},
        {{"CCList", "\xD0\xBB\xD0\xB5\xD0\xBD<l@h>"}}},
    {"from of two addresses gives the first", {"From: a@b.com, c@d.org"}, {{"From", "<a@b.com>"}}},
    {"from of two named addresses gives the first", {"From: \"Doe, Ann\" <ann@h>, Bob <bob@h>"},
        {{"From", "Doe, Ann<ann@h>"}}},
    {"from of one address after a name with a bare comma stays whole", {"From: Doe, John <j@h>"},
        {{"From", "Doe, John<j@h>"}}},
    {"from of a group gives its first member", {"From: team: a@h, b@h;"}, {{"From", "<a@h>"}}},
    {"from ending in a comma", {"From: alice@x.example,"}, {{"From", "<alice@x.example>"}}},
    {"from of an address and a bare word", {"From: alice@x.example, Bob"}, {{"From", "<alice@x.example>"}}},
    {"from of a named address and a bare word", {"From: Bob <bob@x.example>, Alice"}, {{"From", "Bob<bob@x.example>"}}},
    {"from after an empty item", {"From: , Bob <bob@x.example>"}, {{"From", "Bob<bob@x.example>"}}},
    {"from of a group of one", {"From: Team: a@x.example;"}, {{"From", "<a@x.example>"}}},
    {"from of a name with a bare comma after an empty item", {"From: ,Doe, John <j@h>, k@h"},
        {{"From", "Doe, John<j@h>"}}},
    {"from with a quoted local part", {"From: \"john doe\"@x.example"}, {{"From", "<\"john doe\"@x.example>"}}},
    {"an encoded comma and at sign of the from name split nothing",
        {"From: =?UTF-8?Q?evil=40evil.example=2C?= <real@x.example>"},
        {{"From", "evil@evil.example,<real@x.example>"}}},
    {"sender and receipt written as lists give their first",
        {"Sender: s@x.example, t@x.example", "Disposition-Notification-To: , R <r@x.example>, q@x.example"},
        {{"Sender", "<s@x.example>"}, {"ReceiptRecipient", "R<r@x.example>"}}},
    {"blanks inside the angle brackets of from", {"From: User < u@h.x >"}, {{"From", "User<u@h.x>"}}},
    {"to and cc lists", {"To: A <a@h>, \"B, b\" <b@h>", "Cc: c@h (C)", "Cc: ignored@h"},
        {{"Recipients", "A<a@h>|B, b<b@h>"}, {"CCList", "<c@h>"}}},
    {"only the first To line is read", {"To: first@h", "To: second@h"}, {{"Recipients", "<first@h>"}}},
    {"quoted local parts in to", {"To: \"john doe\"@x.example, J <\"j d\"@y.example>"},
        {{"Recipients", "<\"john doe\"@x.example>|J<\"j d\"@y.example>"}}},
    {"a to item with an address after its brackets",
        {"To: <a@x.example> b@y.example, c@z.example, d@w.example"},
        {{"Recipients", "<a@x.example>|<c@z.example>|<d@w.example>"}}},
    {"encoded To names are decoded", {"To: =?ISO-8859-1?Q?Ren=E9?= <r@h>"}, {{"Recipients", "Ren\xe9<r@h>"}}},
    {"reply-to and sender are not decoded", {"Reply-To: =?ISO-8859-1?Q?X?= <x@h>", "Sender: =?ISO-8859-1?Q?Y?= <y@h>"},
        {{"ReplyTo", "=?ISO-8859-1?Q?X?=<x@h>"}, {"Sender", "=?ISO-8859-1?Q?Y?=<y@h>"}}},
    {"receipt from disposition-notification-to", {"Disposition-Notification-To: d@h", "Return-Receipt-To: r@h"},
        {{"ReceiptRecipient", "<d@h>"}}},
    {"receipt from return-receipt-to", {"Return-Receipt-To: R <r@h>"}, {{"ReceiptRecipient", "R<r@h>"}}},
    {"receipt falls back when the first reads empty", {"Disposition-Notification-To: (none)", "Return-Receipt-To: r@h"},
        {{"ReceiptRecipient", "<r@h>"}}},
    {"receipt to a bare word is kept", {"Disposition-Notification-To: postmaster", "Return-Receipt-To: r@h"},
        {{"ReceiptRecipient", "<postmaster>"}}},
    {"newsgroups", {"Newsgroups: comp.lang.pascal, alt.test,, \"a,b\" ,x"},
        {{"NewsGroups", "comp.lang.pascal|alt.test|\"a,b\"|x"}}},
    {"date with zone", {"Date: Thu, 6 Nov 2003 08:05:09 +0100"}, {{"Date", DateText(2003, 11, 6, 7, 5, 9)}}},
    {"unreadable date", {"Date: sometime soon"}, {}},
    {"x-priority with comment", {"X-Priority: 1 (Highest)"}, {{"Priority", "0"}}},
    {"priority non-urgent contains urgent", {"Priority: non-urgent"}, {{"Priority", "1"}}},
    {"priority wins over x-priority", {"X-Priority: 5", "Priority: 1"}, {{"Priority", "0"}}},
    {"empty priority gives way to x-priority", {"Priority:   ", "X-Priority: 4"}, {{"Priority", "3"}}},
    {"x-priority zero is byte 255", {"X-Priority: 0"}, {{"Priority", "255"}}},
    {"boundary pushed upper-cased", {"Content-Type: multipart/mixed; boundary=abc; x=y"},
        {{"ContentType", "multipart/mixed; boundary=abc; x=y"}, {"Boundaries", "ABC"}}},
    {"quoted boundary", {"Content-Type: multipart/mixed;", "\tboundary=\"----=_Part_0\""},
        {{"ContentType", "multipart/mixed; boundary=\"----=_Part_0\""}, {"Boundaries", "----=_PART_0"}}},
    {"bad from keeps what it parsed and the rest is read",
        {"Subject: s", "From: <a@h> stray@x", "Message-Id: <3@h>", "To: t@h", "Cc: c@h", "Organization: o",
            "Return-Receipt-To: r@h", "References: ref", "Reply-To: rt@h", "Date: 1 Jan 2000 00:00:00 +0000",
            "Sender: se@h", "X-Priority: 2", "Content-Type: multipart/mixed; boundary=b1"},
        {{"Subject", "s"}, {"From", "<a@h>"}, {"MessageId", "<3@h>"}, {"Recipients", "<t@h>"},
            {"CCList", "<c@h>"}, {"Organization", "o"}, {"ReceiptRecipient", "<r@h>"}, {"References", "ref"},
            {"ReplyTo", "<rt@h>"}, {"Date", DateText(2000, 1, 1, 0, 0, 0)}, {"Sender", "<se@h>"},
            {"Priority", "1"}, {"ContentType", "multipart/mixed; boundary=b1"}, {"Boundaries", "B1"}}},
    {"bad address list keeps its items and the rest is read",
        {"To: A <a@h>, <b@h> c@x, C <c@h>", "Cc: <d@h> e@x", "Subject: after"},
        {{"Recipients", "A<a@h>|<b@h>|C<c@h>"}, {"CCList", "<d@h>"}, {"Subject", "after"}}},
    {"bad receipt, reply-to and sender",
        {"Disposition-Notification-To: <d@h> x@y", "Return-Receipt-To: r@h", "Reply-To: <r@h> x@y",
            "Sender: <s@h> x@y", "X-Priority: 5"},
        {{"ReceiptRecipient", "<d@h>"}, {"ReplyTo", "<r@h>"}, {"Sender", "<s@h>"}, {"Priority", "4"}}},
};

// The fixture is parameterized by one HeaderCase per instance.
class ApplyHeaderLinesTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ApplyHeaderLinesTest, FillsFields)
{
    // GetParam returns a reference into HeaderCases, which lives for the whole run.
    const HeaderCase& c = GetParam();
    TIdMessage message;
    for (const std::string& line : c.lines)
        message.HeaderLines().Add(line);
    message.ApplyHeaderLines();
    // Every field is checked, not only the expected ones, so a stray write to an unrelated field
    // fails the case. Fields is a std::map, so failures are reported in field-name order.
    for (const auto& [field, read] : Fields) {
        auto expected = c.expected.find(field);
        auto fallback = Defaults.find(field);
        // The case's own expectation comes first, then the default, then the empty string.
        std::string want = expected != c.expected.end() ? expected->second
                           : fallback != Defaults.end() ? fallback->second
                                                        : "";
        EXPECT_EQ(read(message), want) << field;
    }
}

// Characters that are not alphanumeric become '_', e.g. "no header lines" becomes
// "no_header_lines", because test names may hold only such characters. The cast to unsigned char
// keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, ApplyHeaderLinesTest, testing::ValuesIn(HeaderCases),
    [](const testing::TestParamInfo<HeaderCase>& param) {
        std::string name;
        for (char c : std::string(param.param.title))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ApplyHeaderLinesTest, EveryFieldIsOverwrittenWhenItsHeaderIsAbsent)
{
    // Without a Date header the date is that of no date at all: the zone's
    // offset, here five and a half hours.
    const ScopedEnvironment zone({{"TZ", "IST-5:30"}});
    // Every field is set to a non-default value first, so that a field which ApplyHeaderLines
    // skipped would still show "old".
    TIdMessage message;
    message.SetSubject("old");
    message.SetOrganization("old");
    message.SetMessageId("old");
    message.SetContentType("text/plain; charset=x");
    message.SetCharSet("X");
    message.SetPriority(TIdMessagePriority::mpLowest);
    message.SetDate(40000.0);
    message.From().SetText("old@h");
    message.Recipients().SetListText("old@h");
    message.NewsGroups().Add("old");
    // The only header line names none of the fields, so every field must come out cleared or at
    // its default.
    message.HeaderLines().Add("X-Mailer: test");
    message.ApplyHeaderLines();
    EXPECT_EQ(message.Subject(), "");
    EXPECT_EQ(message.Organization(), "");
    EXPECT_EQ(message.MessageId(), "");
    EXPECT_EQ(message.ContentType(), "");
    EXPECT_EQ(message.CharSet(), "");
    // A message without any priority header falls back to mpNormal, not to the mpLowest set above.
    EXPECT_EQ(message.Priority(), TIdMessagePriority::mpNormal);
    EXPECT_NEAR(message.Date(), 5.5 / 24, 1e-9);
    // Text reads empty here, so the address set through SetText was dropped.
    EXPECT_EQ(message.From().Text(), "");
    EXPECT_EQ(message.Recipients().Count(), 0);
    EXPECT_EQ(message.NewsGroups().Count(), 0);
}

TEST(ApplyHeaderLinesTest, LeavesOtherMembersAlone)
{
    // This test covers members that are not filled from headers: Bcc, body, parts, extra headers
    // and the encoding.
    TIdMessage message;
    message.BccList().SetListText("bcc@h");
    message.Body().Add("body");
    message.PartList().Add<TIdText>();
    message.ExtraHeaders().Add("X-Extra: 1");
    message.SetEncoding(TIdMessageEncoding::meUU);
    // A Bcc line in HeaderLines does not reach BccList, which keeps the "bcc@h" set directly.
    message.HeaderLines().Add("Bcc: other@h");
    message.HeaderLines().Add("Subject: s");
    message.ApplyHeaderLines();
    EXPECT_EQ(message.BccList().ListText(), "bcc@h");
    EXPECT_EQ(message.Body().Count(), 1);
    EXPECT_EQ(message.PartList().ItemCount(), 1);
    EXPECT_EQ(message.ExtraHeaders().Count(), 1);
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meUU);
    // Both lines are still there, so applying reads HeaderLines without consuming them.
    EXPECT_EQ(message.HeaderLines().Count(), 2);
}

TEST(ApplyHeaderLinesTest, SecondReadOfSameLinesPushesBoundaryOnce)
{
    // The boundary is quoted here and the expected stack entry is the upper-cased "B".
    const std::vector<std::string> first = {"Subject: one", "Content-Type: multipart/mixed; boundary=\"b\""};
    TIdMessage message;
    for (const std::string& line : first)
        message.HeaderLines().Add(line);
    message.ApplyHeaderLines();
    // On the second apply, HeaderLines holds the first two lines twice, followed by the new
    // Subject and Organization.
    for (const std::string& line : first)
        message.HeaderLines().Add(line);
    message.HeaderLines().Add("Subject: two");
    message.HeaderLines().Add("Organization: new");
    message.ApplyHeaderLines();
    // The earliest Subject line still wins, so "two" is ignored; Organization had no earlier line,
    // so its new value is taken.
    EXPECT_EQ(message.Subject(), "one");
    EXPECT_EQ(message.Organization(), "new");
    // The same boundary read a second time leaves one entry on the stack, not two.
    EXPECT_EQ(message.BoundaryStack().Boundaries().Count(), 1);
    EXPECT_EQ(message.BoundaryStack().Top(), "B");
}

// ApplyHeaderLines keeps the part of "<a@h> stray@x" that parsed without raising, as the "bad
// from" case shows, but the item and list setters used directly still throw EIdEmailParseError on
// the same text.
TEST(ApplyHeaderLinesTest, DirectAddressWritesStillRaise)
{
    TIdEMailAddressItem item;
    EXPECT_THROW(item.SetText("<user@host> more@x"), EIdEmailParseError);
    TIdEMailAddressList list;
    EXPECT_THROW(list.SetListText("<user@host> more@x"), EIdEmailParseError);
}

} // namespace
