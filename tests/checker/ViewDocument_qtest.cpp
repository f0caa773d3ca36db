// The message view's document, built from view texts in memory: the lines of
// the view that long lines go on over, and the places of the titles and the
// attachment lines after them.
#include "ViewDocument.h"

#include <QTextBlock>
#include <QtTest>

namespace {

std::unique_ptr<QTextDocument> Built(const TViewText& view)
{
    std::unique_ptr<QTextDocument> document = BuildViewDocument(view, QFont(), [] { return true; });
    if (!document)
        qFatal("the document was not built");
    return document;
}

QStringList Blocks(const QTextDocument& document)
{
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks << block.text();
    return blocks;
}

QList<qsizetype> Lengths(const QStringList& blocks)
{
    QList<qsizetype> lengths;
    for (const QString& block : blocks)
        lengths << block.size();
    return lengths;
}

QString Repeated(const QString& text, int times)
{
    QString result;
    for (int k = 0; k < times; ++k)
        result += text;
    return result;
}

} // namespace

class ViewDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void longLinesGoOnOverLinesOfTheView_data();
    void longLinesGoOnOverLinesOfTheView();
    void titlesAndAttachmentLinesStayWholeWhereTheyStand();
    void lineEndsBetweenThePiecesConvertedStayOneEach();
};

void ViewDocumentTest::longLinesGoOnOverLinesOfTheView_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<qsizetype>>("lengths");
    QTest::newRow("ShortLineStaysWhole") << QString(2000, u'x') << QList<qsizetype>{2000};
    // 1000 words of five characters: 400 words to a line of the view.
    QTest::newRow("WordsBreakAfterTheLastBlank") << Repeated(QStringLiteral("word "), 1000)
                                                 << QList<qsizetype>{2000, 2000, 1000};
    QTest::newRow("BreakAfterATab") << QString(1500, u'a') + u'\t' + QString(1500, u'b') << QList<qsizetype>{1501, 1500};
    QTest::newRow("TextWithoutABlankBreaksAtTheLimit") << QString(5000, u'x') << QList<qsizetype>{2000, 2000, 1000};
    QTest::newRow("NoHalfCharacterAtTheLimit") << QString(1999, u'x') + QStringLiteral("😀") + QString(100, u'x')
                                               << QList<qsizetype>{1999, 102};
}

void ViewDocumentTest::longLinesGoOnOverLinesOfTheView()
{
    QFETCH(QString, line);
    QFETCH(QList<qsizetype>, lengths);
    const auto document = Built({line.toStdString(), {}, {}});
    const QStringList blocks = Blocks(*document);
    QCOMPARE(Lengths(blocks), lengths);
    // Nothing of the line is lost or added.
    QCOMPARE(blocks.join(QString()), line);
}

void ViewDocumentTest::titlesAndAttachmentLinesStayWholeWhereTheyStand()
{
    const std::string name(2500, 'n');
    const std::string text = std::string("\r\n") + std::string(ViewAttachmentsTitle) + "\r\n\r\n" + AttachmentLinkPrefix + name
        + "/ID=1 (text/plain)\r\n\r\n" + std::string(ViewBodyTitle) + "\r\n"
        + Repeated(QStringLiteral("body "), 1000).toStdString() + "\r\n\r\n\r\n" + std::string(ViewHeadersTitle)
        + "\r\nSubject: parts\r\n";
    const auto document = Built({text, {1, 5, 9}, {{3, 1}}});
    const QStringList blocks = Blocks(*document);
    // The body line goes on over three lines of the view, which moves the
    // headers title two lines on.
    QCOMPARE(blocks.size(), 14);
    QCOMPARE(Lengths(blocks.mid(6, 3)), (QList<qsizetype>{2000, 2000, 1000}));
    for (const int title : {1, 5, 11}) {
        const QTextBlock block = document->findBlockByNumber(title);
        QTextCursor inside(block);
        inside.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(inside.charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));
        QCOMPARE(block.length() - 1, 41);
    }
    QCOMPARE(blocks.at(11), QString::fromUtf8(ViewHeadersTitle.data(), ViewHeadersTitle.size()));
    // The attachment line is one line and one link, however long its name.
    const QTextBlock attachment = document->findBlockByNumber(3);
    QVERIFY(attachment.text().size() > 2500);
    QTextCursor start(attachment);
    start.movePosition(QTextCursor::NextCharacter);
    QTextCursor end(attachment);
    end.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(AttachmentPartOf(start.charFormat().anchorHref()), std::optional<int>(1));
    QCOMPARE(end.charFormat().anchorHref(), start.charFormat().anchorHref());
}

void ViewDocumentTest::lineEndsBetweenThePiecesConvertedStayOneEach()
{
    // Lines ended by a lone CR, a lone LF and CR LF, over many pieces of
    // the conversion, then a line longer than a piece.
    std::string text;
    for (int k = 0; k < 10000; ++k)
        text += "ab\rcd\nef\r\n";
    text += std::string(40000, 'y') + "\r\nz";
    const QStringList blocks = Blocks(*Built({text, {}, {}}));
    QCOMPARE(blocks.size(), 30000 + 20 + 1);
    for (int k = 0; k < 30000; ++k) {
        if (blocks[k] != QStringList({"ab", "cd", "ef"}).at(k % 3))
            QFAIL(qPrintable(QStringLiteral("line %1 is \"%2\"").arg(k).arg(blocks[k].left(20))));
    }
    QCOMPARE(blocks.mid(30000, 20), QStringList(20, QString(2000, u'y')));
    QCOMPARE(blocks.back(), QStringLiteral("z"));
}

QTEST_MAIN(ViewDocumentTest)
#include "ViewDocument_qtest.moc"
