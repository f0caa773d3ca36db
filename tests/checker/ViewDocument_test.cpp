// The message view's document, built from view texts given as values: its
// paragraphs, the lines of the view that long lines go on over, the titles'
// format, the attachment lines as bulleted bold links to their parts, the
// message's own links, and giving up when told.
#include "ViewDocument.h"

#include "IdHeaderList.h"
#include "IdMessage.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A failing comparison shows the texts themselves.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const std::string AttachmentsTitle(ViewAttachmentsTitle);
const std::string BodyTitle(ViewBodyTitle);
const std::string HeadersTitle(ViewHeadersTitle);

std::unique_ptr<QTextDocument> Build(const TViewText& view)
{
    return BuildViewDocument(view, QFont(QStringLiteral("Arial")), [] { return true; });
}

QStringList BlockTexts(const QTextDocument& document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

QList<qsizetype> Lengths(const QStringList& texts)
{
    QList<qsizetype> lengths;
    for (const QString& text : texts)
        lengths << text.size();
    return lengths;
}

struct TAnchor {
    QString Target;
    QString Text;
    bool operator==(const TAnchor&) const = default;
};
void PrintTo(const TAnchor& anchor, std::ostream* out)
{
    *out << anchor.Target.toStdString() << " over \"" << anchor.Text.toStdString() << '"';
}

// Each run of characters that link to one target, with the text it covers,
// in document order.
std::vector<TAnchor> Anchors(const QTextDocument& document)
{
    std::vector<TAnchor> anchors;
    int runEnd = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor())
                continue;
            if (!anchors.empty() && runEnd == fragment.position() && anchors.back().Target == format.anchorHref())
                anchors.back().Text += fragment.text();
            else
                anchors.push_back({format.anchorHref(), fragment.text()});
            runEnd = fragment.position() + fragment.length();
        }
    }
    return anchors;
}

// Whether the block holds characters and every one has the property.
template <typename Property>
bool Throughout(const QTextBlock& block, Property property)
{
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (!property(it.fragment().charFormat()))
            return false;
    return block.length() > 1;
}

bool InTitleFormat(const QTextCharFormat& format)
{
    return format.fontFamilies().toStringList().value(0) == QStringLiteral("Courier New")
        && format.foreground().color() == QColor(255, 0, 0) && format.fontWeight() == QFont::Bold
        && format.fontPointSize() == 12.0 && !format.fontItalic() && !format.fontUnderline();
}

// The blocks whose every character has the title format.
std::vector<int> TitleBlocks(const QTextDocument& document)
{
    std::vector<int> titles;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (Throughout(block, InTitleFormat))
            titles.push_back(block.blockNumber());
    return titles;
}

// The blocks that stand in a bulleted list.
std::vector<int> BulletedBlocks(const QTextDocument& document)
{
    std::vector<int> bulleted;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.textList() && block.textList()->format().style() == QTextListFormat::ListDisc)
            bulleted.push_back(block.blockNumber());
    return bulleted;
}

// A downloaded message's view text with two attachments, the second at
// part 3 with a web address in its name, and links in the body.
TViewText MessageWithAttachments()
{
    return {"\r\n" + AttachmentsTitle + "\r\n\r\n"
            + "http://localhost/a.txt/ID=1 A.TXT (text/plain)\r\n"
              "http://localhost/b http://evil.example/b/ID=3 B HTTP://EVIL.EXAMPLE/B (application/pdf)\r\n\r\n"
            + BodyTitle + "\r\nSee http://example.org/a, or mailto:ann@example.org.\r\n(www.example.cz) and file:///tmp/x\r\n"
            + "\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\n",
        {1, 6, 10}, {{3, 1}, {4, 3}}};
}

TEST(ViewDocument, HasOneParagraphPerLineInTheGivenFont)
{
    const TViewText view = MessageWithAttachments();
    const QFont font(QStringLiteral("Arial"), 11);
    const auto document = BuildViewDocument(view, font, [] { return true; });
    ASSERT_TRUE(document);
    EXPECT_EQ(BlockTexts(*document),
        QStringList({"", QString::fromStdString(AttachmentsTitle), "", "http://localhost/a.txt/ID=1 A.TXT (text/plain)",
            "http://localhost/b http://evil.example/b/ID=3 B HTTP://EVIL.EXAMPLE/B (application/pdf)", "",
            QString::fromStdString(BodyTitle), "See http://example.org/a, or mailto:ann@example.org.",
            "(www.example.cz) and file:///tmp/x", "", QString::fromStdString(HeadersTitle), "From: ann@example.org", ""}));
    EXPECT_EQ(document->defaultFont(), font);
}

TEST(ViewDocument, TitlesAloneAreInTheTitleFormat)
{
    const auto document = Build(MessageWithAttachments());
    EXPECT_EQ(TitleBlocks(*document), (std::vector<int>{1, 6, 10}));
    // The rest keeps the view's own font.
    for (const int line : {3, 7, 11}) {
        const QTextBlock block = document->findBlockByNumber(line);
        EXPECT_TRUE(Throughout(block, [](const QTextCharFormat& format) { return !format.hasProperty(QTextFormat::FontFamilies); }))
            << line;
    }
}

TEST(ViewDocument, AttachmentLinesAreBulletedBoldLinksToTheirParts)
{
    const auto document = Build(MessageWithAttachments());
    EXPECT_EQ(BulletedBlocks(*document), (std::vector<int>{3, 4}));
    EXPECT_EQ(document->findBlockByNumber(3).textList(), document->findBlockByNumber(4).textList());
    for (const int line : {3, 4})
        EXPECT_TRUE(Throughout(document->findBlockByNumber(line),
            [](const QTextCharFormat& format) { return format.fontWeight() == QFont::Bold && format.isAnchor(); }))
            << line;
    const std::vector<TAnchor> anchors = Anchors(*document);
    ASSERT_GE(anchors.size(), 2U);
    // Each whole line leads to its own part, and a web address in a name is
    // not a link of its own.
    EXPECT_EQ(anchors[0].Text, document->findBlockByNumber(3).text());
    EXPECT_EQ(anchors[1].Text, document->findBlockByNumber(4).text());
    EXPECT_EQ(AttachmentPartOf(anchors[0].Target), 1);
    EXPECT_EQ(AttachmentPartOf(anchors[1].Target), 3);
}

TEST(ViewDocument, TheMessagesOwnLinksCoverTheirTextExactly)
{
    const auto document = Build(MessageWithAttachments());
    std::vector<TAnchor> anchors = Anchors(*document);
    ASSERT_GE(anchors.size(), 2U);
    anchors.erase(anchors.begin(), anchors.begin() + 2);
    EXPECT_EQ(anchors, (std::vector<TAnchor>{{"http://example.org/a", "http://example.org/a"},
                           {"mailto:ann@example.org", "mailto:ann@example.org"}, {"www.example.cz", "www.example.cz"},
                           {"file:///tmp/x", "file:///tmp/x"}}));
    for (const TAnchor& anchor : anchors)
        EXPECT_EQ(AttachmentPartOf(anchor.Target), std::nullopt) << anchor.Target.toStdString();
}

TEST(ViewDocument, ALinkAtTheEndOfTheTextIsMarkedToItsLastCharacter)
{
    const auto document = Build({"x http://example.org/last", {}, {}});
    EXPECT_EQ(Anchors(*document), (std::vector<TAnchor>{{"http://example.org/last", "http://example.org/last"}}));
}

// CR LF, a lone CR and a lone LF each end a line, in the view text's count
// of lines as in the document's paragraphs.
TEST(ViewDocument, EachLineEndStartsAParagraph)
{
    const auto document = Build({"a\rb\nc\r\n" + BodyTitle + "\r\nd\r\re\n\n" + HeadersTitle, {3, 8}, {}});
    EXPECT_EQ(BlockTexts(*document), QStringList({"a", "b", "c", QString::fromStdString(BodyTitle), "d", "", "e", "",
                                         QString::fromStdString(HeadersTitle)}));
    EXPECT_EQ(TitleBlocks(*document), (std::vector<int>{3, 8}));
}

// Lines ended by a lone CR, a lone LF and CR LF, over many pieces of the
// conversion to display text, then a line longer than a piece. A first line
// of 2 to 11 bytes puts the end of the first piece's bytes on each byte of
// the lines in turn, once between the CR and the LF of a line end.
TEST(ViewDocument, LineEndsBetweenThePiecesConvertedStayOneEach)
{
    for (int lead = 0; lead < 10; ++lead) {
        SCOPED_TRACE("lead of " + std::to_string(lead + 2) + " bytes");
        std::string text = std::string(static_cast<size_t>(lead), 'l') + "\r\n";
        for (int k = 0; k < 10000; ++k)
            text += "ab\rcd\nef\r\n";
        text += std::string(40000, 'y') + "\r\nz";
        const QStringList blocks = BlockTexts(*Build({text, {}, {}}));
        ASSERT_EQ(blocks.size(), 1 + 30000 + 20 + 1);
        const QStringList lines({"ab", "cd", "ef"});
        for (int k = 0; k < 30000; ++k)
            ASSERT_EQ(blocks[k + 1], lines.at(k % 3)) << "line " << k + 1;
        // Compared as a whole: a failure would print 40,000 characters.
        EXPECT_TRUE(blocks.mid(30001, 20) == QStringList(20, QString(2000, u'y')));
        EXPECT_EQ(blocks.back(), QStringLiteral("z"));
    }
}

struct TLongLineCase {
    const char* Name;
    QString Line;
    QList<qsizetype> Lengths;
};
void PrintTo(const TLongLineCase& row, std::ostream* out) { *out << row.Name; }

class LongLineTest : public testing::TestWithParam<TLongLineCase> {};

// A line of the text longer than a line of the view goes on over several.
TEST_P(LongLineTest, GoesOnOverLinesOfTheView)
{
    const QString& line = GetParam().Line;
    const QStringList blocks = BlockTexts(*Build({line.toStdString(), {}, {}}));
    EXPECT_EQ(Lengths(blocks), GetParam().Lengths);
    // Nothing of the line is lost or added; compared as a whole, as a
    // failure would print thousands of characters.
    EXPECT_TRUE(blocks.join(QString()) == line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLineTest,
    testing::Values(TLongLineCase{"ShortLineStaysWhole", QString(2000, u'x'), {2000}},
        // 1000 words of five characters: 400 words to a line of the view.
        TLongLineCase{"WordsBreakAfterTheLastBlank", QStringLiteral("word ").repeated(1000), {2000, 2000, 1000}},
        TLongLineCase{"BreakAfterATab", QString(1500, u'a') + u'\t' + QString(1500, u'b'), {1501, 1500}},
        TLongLineCase{"TextWithoutABlankBreaksAtTheLimit", QString(5000, u'x'), {2000, 2000, 1000}},
        TLongLineCase{"NoHalfCharacterAtTheLimit", QString(1999, u'x') + QStringLiteral("😀") + QString(100, u'x'),
            {1999, 102}}),
    [](const testing::TestParamInfo<TLongLineCase>& row) { return std::string(row.param.Name); });

// Titles and attachment lines are never broken, however long, and stand
// where the lines before them put them.
TEST(ViewDocument, TitlesAndAttachmentLinesStayWholeWhereTheyStand)
{
    const std::string text = "\r\n" + AttachmentsTitle + "\r\n\r\n" + AttachmentLinkPrefix + std::string(2500, 'n')
        + "/ID=1 (text/plain)\r\n\r\n" + BodyTitle + "\r\n" + QStringLiteral("body ").repeated(1000).toStdString()
        + "\r\n\r\n\r\n" + HeadersTitle + "\r\nSubject: parts\r\n";
    const auto document = Build({text, {1, 5, 9}, {{3, 1}}});
    const QStringList blocks = BlockTexts(*document);
    // The body line goes on over three lines of the view, which moves the
    // headers title two lines on.
    ASSERT_EQ(blocks.size(), 14);
    EXPECT_EQ(Lengths(blocks.mid(6, 3)), (QList<qsizetype>{2000, 2000, 1000}));
    EXPECT_EQ(TitleBlocks(*document), (std::vector<int>{1, 5, 11}));
    EXPECT_EQ(blocks.at(1), QString::fromStdString(AttachmentsTitle));
    EXPECT_EQ(blocks.at(5), QString::fromStdString(BodyTitle));
    EXPECT_EQ(blocks.at(11), QString::fromStdString(HeadersTitle));
    // The attachment line is one line and one link, however long its name.
    EXPECT_GT(blocks.at(3).size(), 2500);
    const std::vector<TAnchor> anchors = Anchors(*document);
    ASSERT_EQ(anchors.size(), 1U);
    EXPECT_EQ(anchors[0].Text, blocks.at(3));
    EXPECT_EQ(AttachmentPartOf(anchors[0].Target), 1);
}

// A body whose lines end in lone CRs and LFs: the places MessageViewText
// gives are the paragraphs the document formats.
TEST(ViewDocument, TheViewTextsPlacesAreItsParagraphs)
{
    TIdMessage message;
    message.HeaderLines().SetText("From: ann@example.org\r\nSubject: ends\r\n");
    // A decoded text keeps the line ends its bytes held within its lines.
    TStringList lines;
    lines.Add("one\rtwo\nthree");
    lines.Add("four\r");
    message.PartList().Add<TIdText>(lines);
    auto& attachment = message.PartList().Add<TIdAttachment>();
    attachment.SetPartFileName("a.txt");
    attachment.SetContentType("text/plain");
    const auto document = Build(MessageViewText(message, true));
    const std::vector<int> titles = TitleBlocks(*document);
    QStringList titleTexts;
    for (const int line : titles)
        titleTexts << document->findBlockByNumber(line).text();
    EXPECT_EQ(titleTexts, QStringList({QString::fromStdString(AttachmentsTitle), QString::fromStdString(BodyTitle),
                              QString::fromStdString(HeadersTitle)}));
    ASSERT_EQ(BulletedBlocks(*document).size(), 1U);
    EXPECT_TRUE(document->findBlockByNumber(BulletedBlocks(*document).front()).text().startsWith("http://localhost/a.txt/ID=1 "));
}

// A view of links and of a line longer than the document is given at once,
// so that the work takes steps of each kind.
TViewText LongView()
{
    std::string text = "\r\n" + AttachmentsTitle + "\r\n\r\nhttp://localhost/a/ID=1 A (x)\r\n\r\n" + BodyTitle + "\r\n";
    for (int k = 0; k < 300; ++k)
        text += "http://example.org/" + std::to_string(k) + (k % 7 == 6 ? "\r\n" : " ");
    text += std::string(50000, 'x') + "\r\n\r\n";
    const int headersLine = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return {text + HeadersTitle + "\r\n", {1, 5, headersLine}, {{3, 1}}};
}

TEST(ViewDocument, GivesUpAtWhicheverStepItIsToldTo)
{
    const TViewText view = LongView();
    int steps = 0;
    const auto whole = BuildViewDocument(view, QFont(), [&] {
        ++steps;
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_EQ(Anchors(*whole).size(), 301U);
    // The text is long enough for several steps of conversion and of filling.
    ASSERT_GT(steps, 4);
    for (int stop = 1; stop <= steps; ++stop) {
        int step = 0;
        ASSERT_EQ(BuildViewDocument(view, QFont(), [&] { return ++step < stop; }), nullptr) << stop;
        ASSERT_EQ(step, stop);
    }
}

struct TTargetCase {
    const char* Name;
    QString Target;
    std::optional<int> Part;
};
void PrintTo(const TTargetCase& row, std::ostream* out) { *out << row.Name; }

class AttachmentPartOfTest : public testing::TestWithParam<TTargetCase> {};

TEST_P(AttachmentPartOfTest, Gives)
{
    EXPECT_EQ(AttachmentPartOf(GetParam().Target), GetParam().Part);
}

INSTANTIATE_TEST_SUITE_P(Targets, AttachmentPartOfTest,
    testing::Values(TTargetCase{"FirstPart", "korvendo-attachment:0", 0},
        TTargetCase{"LaterPart", "korvendo-attachment:12", 12},
        TTargetCase{"WebLink", "http://localhost/a.txt/ID=1", std::nullopt},
        TTargetCase{"MailLink", "mailto:ann@example.org", std::nullopt},
        // Nothing of these names a part: none means part 0.
        TTargetCase{"NoIndex", "korvendo-attachment:", std::nullopt},
        TTargetCase{"Letters", "korvendo-attachment:x", std::nullopt},
        TTargetCase{"TrailingText", "korvendo-attachment:1x", std::nullopt},
        TTargetCase{"Negative", "korvendo-attachment:-1", std::nullopt},
        TTargetCase{"Signed", "korvendo-attachment:+1", std::nullopt},
        TTargetCase{"Blanks", "korvendo-attachment: 1 ", std::nullopt},
        TTargetCase{"TooLarge", "korvendo-attachment:99999999999", std::nullopt}),
    [](const testing::TestParamInfo<TTargetCase>& row) { return std::string(row.param.Name); });

} // namespace

int main(int argc, char** argv)
{
    // A document needs the GUI's fonts, and no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
