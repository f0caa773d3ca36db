/*
 * Tests the about box by showing it with ShowAbout through WhenShown, so that a handler can
 * inspect or operate the box while it is modal, and then checking the value ShowAbout returned.
 * Before each test, init installs a shell opener that appends every URL it receives to opened, and
 * cleanup removes it again. Link clicks are therefore observed without reaching the desktop. The
 * tests cover the named controls and their places, that the texts fit those places, the three ways
 * of closing the box and freeing it, and which mouse actions on the links open something.
 */
#include "fmAbout.h"

#include "ModalDriver.h"
#include "ShellLink.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

namespace {

// Finds a child label by object name and returns null when none has that name. Callers that use
// the result without QVERIFY rely on the label existing.
QLabel* Label(QDialog* box, const char* name)
{
    return box->findChild<QLabel*>(QString::fromLatin1(name));
}

// Shows the about box; handle drives it while it shows. The test fails when
// it does not show.
int Shown(const std::function<void(TAboutBox*)>& handle,
    const std::source_location where = std::source_location::current())
{
    // Stays -1 unless ShowAbout's return value is assigned inside the lambda that WhenShown runs.
    int result = -1;
    // The caller's source location is passed on, so a failure inside WhenShown points at the test
    // that called Shown rather than at this helper.
    WhenShown<TAboutBox>([&] { result = ShowAbout(); }, handle, where);
    return result;
}

} // namespace

// Each slot below runs between init and cleanup, so every test starts with an empty opened list
// and its own shell opener.
class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void TextsAndPlaces();
    void TextsFitTheirPlaces();
    void OkEnterAndEscapeCloseAndFreeIt();
    void LinkClicksReachTheHandOver();
    void PressOnALinkReleasedElsewhereOpensNothing();

private:
    // URLs that link clicks handed to the shell opener, in click order.
    QList<QUrl> opened;
};

void AboutBoxTest::init()
{
    opened.clear();
    // The lambda captures this, so it must not outlive the test object; cleanup removes it.
    SetShellOpener([this](const QUrl& url) { opened.append(url); });
}

void AboutBoxTest::cleanup()
{
    // Clearing the opener after every test keeps a later test, or the program's exit, from calling
    // a lambda bound to this fixture.
    SetShellOpener(nullptr);
}

void AboutBoxTest::TextsAndPlaces()
{
    Shown([](TAboutBox* box) {
        QCOMPARE(box->objectName(), QStringLiteral("AboutBox"));
        QCOMPARE(box->windowTitle(), QStringLiteral("O programu..."));
        // Expected size in pixels. The next line makes the box fixed: equal minimum and maximum
        // sizes leave nothing to drag.
        QCOMPARE(box->size(), QSize(371, 252));
        QCOMPARE(box->minimumSize(), box->maximumSize());

        auto* panel = box->findChild<QFrame*>(QStringLiteral("Panel1"));
        QVERIFY(panel);
        // Panel1's geometry is relative to the box, while Panel2's below is relative to Panel1,
        // its parent as checked.
        QCOMPARE(panel->geometry(), QRect(8, 8, 358, 209));
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        QCOMPARE(panel->font().family(), QStringLiteral("Times New Roman"));
        auto* line = box->findChild<QFrame*>(QStringLiteral("Panel2"));
        QVERIFY(line);
        QCOMPARE(line->parentWidget(), panel);
        QCOMPARE(line->geometry(), QRect(48, 32, 300, 1));

        auto* icon = Label(box, "ProgramIcon");
        QVERIFY(icon);
        QCOMPARE(icon->geometry(), QRect(8, 8, 32, 32));
        // Scaled contents let the pixmap, whatever its own size, fill the 32 by 32 label.
        QVERIFY(icon->hasScaledContents());
        QVERIFY(!icon->pixmap().isNull());

        QLabel* product = Label(box, "ProductName");
        QCOMPARE(product->text(), QStringLiteral("Tresavio"));
        QCOMPARE(product->pos(), QPoint(56, 8));
        QVERIFY(product->font().bold());
        QCOMPARE(product->font().pixelSize(), 21);

        QLabel* comments = Label(box, "Comments");
        QCOMPARE(comments->geometry(), QRect(48, 46, 297, 77));
        QVERIFY(comments->wordWrap());
        QCOMPARE(comments->font().pixelSize(), 13);
        // Split at '\n' the text gives exactly five lines. The doubled spaces in the fourth line
        // are compared as they are, so any change in spacing fails here.
        QCOMPARE(comments->text().split(QLatin1Char('\n')),
            QStringList({QStringLiteral("Verze 8.21 CZ"),
                QString::fromUtf8("Kontrola a zpráv na POP3 serveru s možností vymazat "),
                QString::fromUtf8("zprávu přímo na serveru, bez nutnosti stahování. Dále"),
                QString::fromUtf8("umožňuje  bezpečné  stažení příloh  tím,  že  žádnou z"),
                QString::fromUtf8("nich se nepokouší spustit.")}));

        QLabel* copyright = Label(box, "Copyright");
        QCOMPARE(copyright->pos(), QPoint(144, 142));
        QVERIFY(copyright->text().contains(QString::fromUtf8("©")));
        QVERIFY(copyright->font().bold());
        QCOMPARE(copyright->font().pixelSize(), 13);

        // Each entry gives the label's object name, its text and its position within its parent.
        const std::tuple<const char*, QString, QPoint> linkLabels[] = {
            {"www", QStringLiteral("http://www.example.org/"), QPoint(144, 160)},
            {"eml", QStringLiteral("korvendo@example.org"), QPoint(144, 176)},
        };
        for (const auto& [name, text, place] : linkLabels) {
            QLabel* link = Label(box, name);
            QVERIFY2(link, name);
            QCOMPARE(link->text(), text);
            QCOMPARE(link->pos(), place);
            QVERIFY(link->font().bold());
            QVERIFY(link->font().underline());
            // A link's look: bold, underlined, blue window text and the pointing-hand cursor.
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }

        auto* ok = box->findChild<QPushButton*>(QStringLiteral("OKButton"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->geometry(), QRect(271, 224, 75, 25));
        // Being the default button is what lets Enter close the box;
        // OkEnterAndEscapeCloseAndFreeIt checks that Enter returns Accepted.
        QVERIFY(ok->isDefault());
    });
}

void AboutBoxTest::TextsFitTheirPlaces()
{
    Shown([](TAboutBox* box) {
        QLabel* comments = Label(box, "Comments");
        // Each of the five lines stays one line: none is wrapped or cut.
        const QFontMetrics metrics(comments->font());
        // Each line's advance must be at most the label's width (297 pixels), so word wrap never
        // breaks it. For example, a line measuring 300 pixels would be wrapped onto a second line
        // and fail here.
        for (const QString& line : comments->text().split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(line) <= comments->width(), qPrintable(line));
        // boundingRect with TextWordWrap measures the height the whole text needs when wrapped at
        // the label's size, and that height must fit the 77 pixels the label has.
        const QRect needed = metrics.boundingRect(
            QRect(QPoint(0, 0), comments->size()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comments->text());
        QVERIFY(needed.height() <= comments->height());
        for (const char* name : {"ProductName", "Copyright", "www", "eml"}) {
            QLabel* label = Label(box, name);
            // right() is the last pixel column, so each label ends at least two pixels short of
            // the 358-pixel width Panel1 has.
            QVERIFY2(label->geometry().right() < 358 - 2, name);
        }
    });
}

void AboutBoxTest::OkEnterAndEscapeCloseAndFreeIt()
{
    // Each way pairs a name, used in failure messages, with the action that should close the box.
    const std::pair<const char*, std::function<void(TAboutBox*)>> ways[] = {
        {"OK", [](TAboutBox* box) { QTest::mouseClick(box->OKButton, Qt::LeftButton); }},
        {"Enter", [](TAboutBox* box) { QTest::keyClick(box, Qt::Key_Return); }},
        {"Escape", [](TAboutBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
    };
    for (const auto& [way, closeIt] : ways) {
        // A QPointer becomes null once the box is deleted, which lets the test see after ShowAbout
        // returns whether the box was freed.
        QPointer<TAboutBox> seen;
        const int result = Shown([&](TAboutBox* box) {
            seen = box;
            closeIt(box);
            QVERIFY2(!box->isVisible(), way);
        });
        // Every way, Escape included, must end with Accepted.
        QVERIFY2(result == QDialog::Accepted, way);
        // Deletions posted with deleteLater run only when DeferredDelete events are processed.
        // Flushing them here makes a box that is freed that way disappear before the null check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(seen.isNull(), way);
    }
}

void AboutBoxTest::LinkClicksReachTheHandOver()
{
    Shown([](TAboutBox* box) {
        // The web label opens its text unchanged. The mail label gets a mailto: scheme in front of
        // its address, as the expected list below shows.
        QTest::mouseClick(Label(box, "www"), Qt::LeftButton);
        QTest::mouseClick(Label(box, "eml"), Qt::LeftButton);
        // Link clicks must leave the box open; only the OK click closes it.
        QVERIFY(box->isVisible());
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
    const QList<QUrl> expected = {
        QUrl(QStringLiteral("http://www.example.org/")), QUrl(QStringLiteral("mailto:korvendo@example.org"))};
    QCOMPARE(opened, expected);
}

void AboutBoxTest::PressOnALinkReleasedElsewhereOpensNothing()
{
    Shown([](TAboutBox* box) {
        QLabel* www = Label(box, "www");
        // Pressing on the link and releasing 20 pixels beyond its right edge is no click, so
        // nothing may be opened.
        QTest::mousePress(www, Qt::LeftButton);
        QTest::mouseRelease(www, Qt::LeftButton, {}, QPoint(www->width() + 20, www->height() / 2));
        // A left click on a label that is not a link, and a right click on a link, must also open
        // nothing.
        QTest::mouseClick(Label(box, "Copyright"), Qt::LeftButton);
        QTest::mouseClick(Label(box, "eml"), Qt::RightButton);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
    QCOMPARE(opened, QList<QUrl>());
}

QTEST_MAIN(AboutBoxTest)
#include "fmAbout_qtest.moc"
