// Which links go to the desktop's handler, and what of them.
#include "ShellLink.h"

#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

class ShellLinkTest : public testing::Test {
protected:
    // The opener is reset after each test, since the lambdas set below capture a local vector that
    // would not outlive the test.
    ~ShellLinkTest() override { SetShellOpener(nullptr); }
};

struct LinkCase {
    const char* Name;
    std::string Link;
    bool Opened;
};

class OpenInShellTest : public ShellLinkTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(OpenInShellTest, HandsOverOnlyStrictWebAndMailLinks)
{
    std::vector<QUrl> opened;
    // Links are recorded here instead of going to the desktop, so the test can count what would
    // have been handed over.
    SetShellOpener([&](const QUrl& url) { opened.push_back(url); });
    OpenInShell(GetParam().Link);
    // IsShellLink and OpenInShell must agree: a link it accepts is handed over exactly once, and a
    // refused one never.
    EXPECT_EQ(IsShellLink(GetParam().Link), GetParam().Opened);
    ASSERT_EQ(opened.size(), GetParam().Opened ? 1U : 0U);
}

// Accepted are http, https, ftp and mailto, whatever the case of the scheme; refused are other
// schemes, a link without a scheme, a blank inside, a bad percent escape and the empty string.
INSTANTIATE_TEST_SUITE_P(Links, OpenInShellTest,
    testing::Values(LinkCase{"Http", "http://example.org/a?b=c", true},
        LinkCase{"Https", "https://example.org/", true}, LinkCase{"Ftp", "ftp://example.org/pub/", true},
        LinkCase{"MailtoInCapitals", "MAILTO:ann@example.org", true},
        LinkCase{"FileScheme", "file:///etc/passwd", false}, LinkCase{"NoColon", "www.example.org", false},
        LinkCase{"OtherScheme", "javascript:alert(1)", false},
        LinkCase{"BlankInside", "http://example.org/a b", false},
        LinkCase{"BadPercent", "http://example.org/%zz", false}, LinkCase{"Empty", "", false}),
    [](const testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.Name); });

struct HandedLinkCase {
    const char* Name;
    std::string Link;
    QString Handed;
};
// A failing row is printed by its Name.
void PrintTo(const HandedLinkCase& row, std::ostream* out) { *out << row.Name; }

class HandedLinkTest : public ShellLinkTest, public testing::WithParamInterface<HandedLinkCase> {};

TEST_P(HandedLinkTest, LeavesNoParameterThatAttachesAFile)
{
    std::vector<QUrl> opened;
    SetShellOpener([&](const QUrl& url) { opened.push_back(url); });
    OpenInShell(GetParam().Link);
    ASSERT_EQ(opened.size(), 1U);
    // The handed link is compared fully encoded, so escapes such as Caf%C3%A9 must come through as
    // written.
    EXPECT_EQ(opened.front().toString(QUrl::FullyEncoded), GetParam().Handed);
}

// Every attach or attachment parameter is dropped, whatever its case, even written with %61 for
// the a; in AfterASemicolon the whole subject=a;attach=... parameter goes and cc stays. The mailto
// scheme comes out in small letters, and a web link is handed over unchanged even with attach in
// it.
INSTANTIATE_TEST_SUITE_P(Links, HandedLinkTest,
    testing::Values(HandedLinkCase{"AttachAlone", "mailto:x@example.org?attach=/home/user/.ssh/id_rsa",
                        QStringLiteral("mailto:x@example.org")},
        HandedLinkCase{"AttachmentAmongOthers", "mailto:x@example.org?subject=Hi&Attachment=%2Fetc%2Fpasswd&body=b",
            QStringLiteral("mailto:x@example.org?subject=Hi&body=b")},
        HandedLinkCase{"NameInCapitalsAndPercentForm", "MAILTO:x@example.org?ATTACH=a&%61ttach=b",
            QStringLiteral("mailto:x@example.org")},
        HandedLinkCase{"AfterASemicolon", "mailto:x@example.org?subject=a;attach=/etc/passwd&cc=y@example.org",
            QStringLiteral("mailto:x@example.org?cc=y@example.org")},
        HandedLinkCase{"OtherParametersKept", "mailto:x@example.org?subject=Caf%C3%A9&cc=y@example.org",
            QStringLiteral("mailto:x@example.org?subject=Caf%C3%A9&cc=y@example.org")},
        HandedLinkCase{"WebLinkUnchanged", "http://example.org/?attach=1", QStringLiteral("http://example.org/?attach=1")}),
    [](const testing::TestParamInfo<HandedLinkCase>& row) { return std::string(row.param.Name); });

} // namespace
