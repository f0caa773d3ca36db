// The main window through its named controls, as a user drives it: layout
// file, accounts, command states, progress, the error box, and a check,
// sort, download, save and deletion against Dovecot and a scripted server.
#include "fmMain.h"

#include "HeaderRow.h"
#include "KorvendoApplication.h"

#include "IdMessage.h"

#include "CheckerTestSupport.h"
#include "Corpus.h"
#include "Digest.h"
#include "DovecotServer.h"
#include "ModalDriver.h"
#include "Prerequisite.h"
#include "RestrictedFiles.h"
#include "SmallDisk.h"
#include "TestFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QSettings>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A failed QVERIFY here returns only from this helper. The failure is still recorded against the
// running test.
void Press(QWidget* modal, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    box->button(button)->click();
}

// Fills the account dialog as a user types and confirms it.
TModalDriver::THandler FillAccount(const QString& address, const QString& host, const QString& user,
    const QString& password, int port, QString* caption = nullptr)
{
    // The handler captures by value because it runs later, when the dialog shows, after
    // FillAccount has returned. A caption pointer must still point to a living QString at that
    // time.
    return [=](QWidget* dialog) {
        if (caption)
            *caption = dialog->windowTitle();
        auto set = [dialog](const char* name, const QString& text) {
            auto* edit = dialog->findChild<QLineEdit*>(name);
            QVERIFY2(edit, name);
            edit->setText(text);
        };
        set("eAddress", address);
        set("eHost", host);
        set("eUser", user);
        set("ePassw", password);
        // The port control may be a spin box or a line edit; both are filled.
        if (auto* spin = dialog->findChild<QSpinBox*>("ePort"))
            spin->setValue(port);
        else
            set("ePort", QString::number(port));
        auto* ok = dialog->findChild<QPushButton*>("Button1");
        QVERIFY(ok);
        ok->click();
    };
}

// Callers pass text with bare line feeds, and each '\n' gets a '\r' in front: "a\nb" becomes
// "a\r\nb". A '\r' already present is kept, so "\r\n" would become "\r\r\n".
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string PlainMessage(const std::string& date, const std::string& subject, const std::string& body)
{
    return Crlf("From: Jan Novak <jan@example.org>\nTo: alice@example.org\nSubject: " + subject + "\nDate: " + date
        + "\nMessage-ID: <" + subject + "@example.org>\n\n" + body + "\n");
}

// A text part and two attachments: "a.txt" and one whose name tries to leave the folder.
std::string MessageWithAttachments()
{
    return Crlf("From: petr@example.org\nTo: alice@example.org\nSubject: Zulu\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n"
                "Message-ID: <zulu@example.org>\nMIME-Version: 1.0\n"
                "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n"
                "--XYZ\nContent-Type: text/plain\n\nSee the files.\n"
                "--XYZ\nContent-Type: text/plain; name=\"a.txt\"\nContent-Disposition: attachment; filename=\"a.txt\"\n"
                "Content-Transfer-Encoding: base64\n\nSGVsbG8gQQ==\n"
                "--XYZ\nContent-Type: application/octet-stream\n"
                "Content-Disposition: attachment; filename=\"../../x y.txt\"\n"
                "Content-Transfer-Encoding: base64\n\nYnl0ZXMgb2YgeA==\n"
                "--XYZ--\n");
}

// Ends the test program when a step runs longer than its limit: a window
// that froze would otherwise hang the test, as none of its own events can run.
class TDeadline {
public:
    // The watcher thread waits until the destructor sets FDone or the limit passes. On time-out,
    // qFatal ends the whole process from that thread, which still works when the GUI thread is
    // stuck.
    TDeadline(std::chrono::seconds limit, const char* step)
        : FWatch([this, limit, step] {
              std::unique_lock lock(FMutex);
              // The predicate covers a notify that comes before the wait begins, and spurious
              // wake-ups too.
              if (!FEnded.wait_for(lock, limit, [this] { return FDone; }))
                  qFatal("%s took more than %lld s", step, static_cast<long long>(limit.count()));
          })
    {
    }
    // FDone is set under the lock before the notify, so the watcher cannot miss it. The join means
    // no thread outlives the object, however the scope is left.
    ~TDeadline()
    {
        {
            const std::lock_guard lock(FMutex);
            FDone = true;
        }
        FEnded.notify_all();
        FWatch.join();
    }
    TDeadline(const TDeadline&) = delete;
    TDeadline& operator=(const TDeadline&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FEnded;
    bool FDone = false;
    // Declared last: members are built in declaration order, so the mutex, the condition variable
    // and FDone exist before the thread that uses them starts.
    std::thread FWatch;
};

// A text of web links, perLine to a line, each line started by lineStart.
std::string Links(int count, int perLine, const std::string& lineStart, const std::string& host)
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += (k % perLine == 0 ? lineStart : std::string(" ")) + "http://" + host + "/" + std::to_string(k);
    return text;
}

// A text part with web and mail links, and three attachments whose names
// make trouble: one with an encoded line feed before a web address, a
// genuine one, and one whose name begins with "ID=".
std::string MessageWithHostileNames()
{
    return Crlf("From: petr@example.org\nTo: alice@example.org\nSubject: names\nMIME-Version: 1.0\n"
                "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n"
                "--XYZ\nContent-Type: text/plain\n\n"
                "Write to mailto:x@example.org?attach=/home/user/.ssh/id_rsa now.\n"
                "--XYZ\nContent-Type: application/pdf\n"
                "Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?report=0Ahttp://evil.example/report.pdf?=\"\n"
                "Content-Transfer-Encoding: base64\n\nZXZpbA==\n"
                "--XYZ\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"real.pdf\"\n"
                "Content-Transfer-Encoding: base64\n\ncmVhbA==\n"
                "--XYZ\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"ID=7.pdf\"\n"
                "Content-Transfer-Encoding: base64\n\nc2V2ZW4=\n"
                "--XYZ--\n");
}

// Collects the href of every anchored fragment in every block. A link split over several fragments
// is counted once, since removeDuplicates keeps the first occurrence and its order.
QStringList Anchors(QTextDocument* document)
{
    QStringList anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().isAnchor())
                anchors << fragment.fragment().charFormat().anchorHref();
    anchors.removeDuplicates();
    return anchors;
}

} // namespace

// Whether a test function was skipped: the program then exits with 77, which
// ctest reports as a skip, so that a missing need is not counted as a pass.
bool gSkipped = false;

// The shared prerequisite rule in Qt Test: a missing need skips the test with
// its reason, or fails it where KV_REQUIRE_ALL=1 says everything is there.
#define KV_QREQUIRE(condition, reason)                                                                        \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            const std::string kvReason = (reason);                                                           \
            if (RequireAll())                                                                                \
                QFAIL(kvReason.c_str());                                                                     \
            gSkipped = true;                                                                                 \
            QSKIP(kvReason.c_str());                                                                         \
        }                                                                                                    \
    } while (false)

// Each test gets its own folder in init, with the XDG folders pointing into it, and a fresh
// TModalDriver. That driver records every modal shown (Seen, Count, Texts) and takes handlers for
// coming ones through Then. Start creates the window, and cleanup closes it before releasing the
// driver and the folder.
class TMainWindowTest : public QObject {
    Q_OBJECT

private:
    // Qt keeps its own settings (the file dialog's) in a folder it finds
    // once per program: one that outlives every test's own folder.
    TTestFolder FQtSettings{"korvendo-qt-settings-"};
    // Replaced in every init; the window's configuration and data files lie under it.
    std::unique_ptr<TTestFolder> FFolder;
    std::unique_ptr<TModalDriver> FModals;
    // Owns the window; Start also publishes it in the global fmain, which cleanup sets back to
    // null.
    std::unique_ptr<Tfmain> FWindow;

    // These paths match XDG_CONFIG_HOME and XDG_DATA_HOME as init sets them, so they are where the
    // window reads and writes its files.
    std::filesystem::path ConfigDir() const { return FFolder->Path() / "config" / "korvendo"; }
    std::filesystem::path LayoutFile() const { return ConfigDir() / "korvendo.ini"; }
    std::filesystem::path AccountsFile() const { return ConfigDir() / "accounts.dat"; }
    std::filesystem::path KeyFile() const { return FFolder->Path() / "data" / "korvendo" / "password.key"; }

    template <class T = QAction>
    T* Find(const char* name) const
    {
        // qFatal instead of QVERIFY: QVERIFY's early return compiles only in void functions, and
        // this one returns a pointer that callers use at once.
        T* found = FWindow->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QTreeWidget* Headlist() const { return Find<QTreeWidget>("headlist"); }
    QListWidget* Poplist() const { return Find<QListWidget>("poplist"); }
    QTextBrowser* Memo() const { return Find<QTextBrowser>("memo"); }

    // Opens the window as the program does and waits until its about box has shown and closed.
    void Start()
    {
        // fmain is set before show, so it holds the window from the moment it is shown.
        FWindow = std::make_unique<Tfmain>();
        fmain = FWindow.get();
        FWindow->show();
        // QTRY_COMPARE runs the event loop until the about box has been seen once. The next line
        // waits until no modal is left. Start thus relies on the about box being closed without a
        // handler.
        QTRY_COMPARE(FModals->Count("AboutBox"), 1);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Making the window active lets later key clicks reach it.
        QApplication::setActiveWindow(FWindow.get());
    }
    void CloseWindow()
    {
        // close() runs the window's own close handling, which writes the layout file, and the
        // window must be hidden afterwards.
        FWindow->close();
        QVERIFY(!FWindow->isVisible());
        FWindow.reset();
    }
    void WriteAccounts(const std::string& text)
    {
        std::filesystem::create_directories(ConfigDir());
        WriteFile(AccountsFile(), text);
    }
    // Alice's account at the server on loopback.
    void WriteAccountAt(uint16_t port)
    {
        // An account is five lines ending in CRLF: address, host, user, password, port. The port
        // here is the test server's.
        WriteAccounts("alice@example.org\r\n127.0.0.1\r\nalice\r\nsecret\r\n" + std::to_string(port) + "\r\n");
    }
    // Selecting the row, not only making it current, is what enables the account commands in these
    // tests.
    void SelectAccount(int row) { Poplist()->item(row)->setSelected(true); }
    // Opens the window on alice's account at the server, checks it and
    // downloads the message shown first.
    void CheckAndDownloadFirst(const ScriptedServer& server)
    {
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        Find("mmDownload")->trigger();
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < Headlist()->topLevelItemCount(); ++row)
            texts << Headlist()->topLevelItem(row)->text(column);
        return texts;
    }
    // A point of the row within the part of the list that shows, brought into view.
    QPoint PlaceOfRow(int row) const
    {
        // Scrolling first puts the row inside the viewport. The x coordinate is the middle of the
        // viewport, so the click lands on the row whatever the column widths.
        Headlist()->scrollToItem(Headlist()->topLevelItem(row));
        const QRect place = Headlist()->visualItemRect(Headlist()->topLevelItem(row));
        return {Headlist()->viewport()->width() / 2, place.center().y()};
    }
    // Selects that row alone with a click, as a user does.
    void ClickRow(int row)
    {
        // The selection is cleared first, so after the click that row is the only one selected,
        // even if it was selected already.
        Headlist()->clearSelection();
        QTest::mouseClick(Headlist()->viewport(), Qt::LeftButton, {}, PlaceOfRow(row));
    }
    // Clicks the place of the view where the text at position lies.
    void ClickView(int position, Qt::MouseButton button)
    {
        // The caret rectangle for position + 1 lies just after the wanted character. Moving it 2
        // pixels left puts the click inside that character; for position 10, the click lands on
        // character 10.
        QTextCursor cursor(Memo()->document());
        cursor.setPosition(position + 1);
        const QPoint at = Memo()->cursorRect(cursor).center() - QPoint(2, 0);
        QTest::mouseClick(Memo()->viewport(), button, {}, at);
    }
    // Clicks the attachment line at offset and saves at target through the
    // save dialog that shows; the name the dialog proposed.
    QString SaveFromLine(const QTextBlock& line, int offset, const std::filesystem::path& target)
    {
        QString proposed;
        // The handler is queued before the click because the click does not return until the modal
        // dialog has closed. proposed is filled while this function is still running.
        FModals->Then([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            dialog->selectFile(QString::fromStdString(target.string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        ClickView(line.position() + offset, Qt::LeftButton);
        return proposed;
    }
    int PositionOf(const QString& text) const
    {
        const QTextCursor found = Memo()->document()->find(text);
        // -1 when the text does not occur in the view.
        return found.isNull() ? -1 : found.selectionStart();
    }

private slots:
    void initTestCase()
    {
        // The file dialog's settings go to FQtSettings, a folder set up once for the whole
        // program.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(FQtSettings.Path().string()));
    }

    void init()
    {
        FFolder = std::make_unique<TTestFolder>("korvendo-window-");
        // Set before any window exists, so every window of this test reads and writes only inside
        // the test's folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((FFolder->Path() / "config").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((FFolder->Path() / "data").string()));
        FModals = std::make_unique<TModalDriver>();
    }

    void cleanup()
    {
        // The window is closed before the driver and the folder go, so any box or file write at
        // close still finds them.
        if (FWindow)
            CloseWindow();
        fmain = nullptr;
        FModals.reset();
        FFolder.reset();
    }

    void startsWithoutFilesAtDefaultsAndWritesThemAtClose()
    {
        Start();
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("e-Mail, kontrola POP3 serveru."));
        QCOMPARE(FWindow->pos(), QPoint(20, 20));
        QCOMPARE(FWindow->size(), QSize(580, 450));
        // The about box stood centred over the window, though no window was active yet.
        const QPoint offset = FModals->Seen().front().Frame.center() - FWindow->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(Find<QWidget>("Panel1")->width(), 185);
        QCOMPARE(Find<QWidget>("Panel3")->height(), 105);
        QCOMPARE(Poplist()->count(), 0);
        QVERIFY(!Find<QWidget>("inf")->isVisible());
        QCOMPARE(Find<QLabel>("barPanel0")->text(), QString());
        QCOMPARE(Find<QLabel>("barPanel1")->text(),
            QStringLiteral("Kontrola a manipulace s e-mailovými zprávami na straně POP3 serveru"));
        // Too wide for its panel at the default width: shown shortened, whole in the tool tip.
        Find<QLabel>("barPanel1")->grab();
        QCOMPARE(Find<QLabel>("barPanel1")->toolTip(), Find<QLabel>("barPanel1")->text());
        // With no account selected, the message and account commands are disabled, and only the
        // commands needing no account stay enabled.
        for (const char* name : {"tDownload", "tDelete", "mmDownload", "mDel", "tCheck", "tEdit", "tDel", "mEdit"})
            QVERIFY2(!Find(name)->isEnabled(), name);
        for (const char* name : {"tNew", "mNew", "NewAcc", "lHelp", "tAbout", "Vybratve1", "Exit1"})
            QVERIFY2(Find(name)->isEnabled(), name);
        QCOMPARE(Find("mmCheck")->text(), QStringLiteral("Kontrola zpráv"));
        QCOMPARE(Find<QWidget>("lDown")->isEnabled(), false);
        QCOMPARE(Find<QWidget>("lDelete")->isEnabled(), false);
        // Exit closes the window, and the six layout values are written as KEY=value lines.
        Find("Exit1")->trigger();
        QVERIFY(!FWindow->isVisible());
        const std::string layout = ReadFile(LayoutFile());
        for (const char* line : {"TOP=20", "LEFT=20", "HEIGHT=450", "WIDTH=580", "VERTICAL=185", "HORIZONTAL=105"})
            QVERIFY2(layout.find(line) != std::string::npos, line);
        // The about box showed once, at start only.
        QCOMPARE(FModals->Count("AboutBox"), 1);
    }

    void controlsCarryTheirCaptionsHintsImagesAndShortcut()
    {
        Start();
        struct TExpected {
            const char* Name;
            QString Text;
            int Image;
        };
        const TExpected expected[] = {
            {"tNew", QStringLiteral("Nový účet"), 1}, {"tEdit", QStringLiteral("Vlastnosti účtu"), 0},
            {"tDel", QStringLiteral("Smaž účet"), 2}, {"tCheck", QStringLiteral("Kontrola zpráv"), 3},
            {"tDownload", QStringLiteral("Stažení zprávy"), 4}, {"tDelete", QStringLiteral("Výmaž zprávu"), 5},
            {"lHelp", QStringLiteral("Nápověda"), 8}, {"tAbout", QStringLiteral("O programu..."), 7},
            {"mNew", QStringLiteral("Nový  účet"), 1}, {"mDelete", QStringLiteral("Vymaž účet"), 2},
            {"mEdit", QStringLiteral("Vlastnosti"), 0}, {"mmDownload", QStringLiteral("Stáhni zprávu"), 4},
            {"mmDel", QStringLiteral("Vymaž zprávu"), 5}, {"Npovda1", QStringLiteral("Nápověda"), 8},
            {"About1", QStringLiteral("O programu ..."), 7}, {"NewAcc", QStringLiteral("Nový účet"), 1},
            {"DelAcc", QStringLiteral("Vymaž účet"), 2}, {"EditAcc", QStringLiteral("Vlastnosti"), 0},
            {"mDownload", QStringLiteral("Stáhni zprávu"), 4}, {"mDel", QStringLiteral("Vymaž zprávu"), 5},
        };
        for (const auto& control : expected) {
            QAction* action = Find(control.Name);
            QCOMPARE(action->text(), control.Text);
            // ImageIndex selects the picture of each command; actions that show the same command
            // elsewhere share the same index.
            QCOMPARE(action->property("ImageIndex").toInt(), control.Image);
            QVERIFY(!action->icon().isNull());
        }
        QCOMPARE(Find("tCheck")->toolTip(), QStringLiteral("Kontrola zpráv"));
        QCOMPARE(Find("Exit1")->text(), QStringLiteral("Konec"));
        QCOMPARE(Find("Vybratve1")->text(), QStringLiteral("Vybrat vše"));
        QCOMPARE(Find("Vybratve1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(Find<QLabel>("lDown")->text(), QStringLiteral("Stáhni zprávu"));
        QCOMPARE(Find<QLabel>("lDown")->toolTip(),
            QStringLiteral("Bezpečné stažení zprávy.\nNepokouší se spouštět žádnou\npřílohu."));
        QCOMPARE(Find<QLabel>("lDelete")->text(), QStringLiteral("Vymaž zprávu/zprávy"));
        QCOMPARE(Find<QLabel>("lDelete")->toolTip(), QStringLiteral("Vymaže zprávu přímo na serveru."));
        QCOMPARE(Find<QLabel>("Panel5")->text(), QStringLiteral("E-Mail účty"));
        QCOMPARE(Find<QLabel>("inflabel")->text(), QStringLiteral("Probíhá kontrola zpráv..."));
        const QStringList captions = {QStringLiteral("Datum"), QStringLiteral("Velikost [B]"),
            QStringLiteral("Odesílatel"), QStringLiteral("Příjemce"), QStringLiteral("Předmět"), QStringLiteral("ID")};
        QCOMPARE(Headlist()->font().pixelSize(), 11);
        // The widths made for a font with digits of 6 pixels, in the list's font.
        const double scale = QFontMetricsF(Headlist()->font()).horizontalAdvance(u'0') / 6.0;
        // -1 marks the subject column, which is skipped because its width follows the list's
        // width.
        const int widths[] = {108, 80, 128, 128, -1, 64};
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(Headlist()->headerItem()->text(column), captions[column]);
            if (widths[column] > 0)
                QCOMPARE(Headlist()->header()->sectionSize(column), static_cast<int>(std::lround(widths[column] * scale)));
        }
        QVERIFY(Memo()->isReadOnly());
        QVERIFY(!Memo()->openLinks());
    }

    void layoutIsReadWithDefaultsForBadValuesAndWrittenBack()
    {
        std::filesystem::create_directories(ConfigDir());
        // TOP=0x40 is read as 64, so a hexadecimal value is accepted here. VERTICAL=wide is no
        // number, so Panel1 falls back to 185 while the valid values are used.
        WriteFile(LayoutFile(), "[POSITION]\nTOP=0x40\nLEFT=30\n[SIZE]\nHEIGHT=500\nWIDTH=700\n"
                                "[SPLIT]\nVERTICAL=wide\nHORIZONTAL=150\n");
        Start();
        QCOMPARE(FWindow->pos(), QPoint(30, 64));
        QCOMPARE(FWindow->size(), QSize(700, 500));
        QCOMPARE(Find<QWidget>("Panel1")->width(), 185);
        QCOMPARE(Find<QWidget>("Panel3")->height(), 150);
        FWindow->move(40, 50);
        FWindow->resize(640, 480);
        // Moving the splitter makes Panel1 200 wide. The close writes that width and the next
        // start restores it.
        Find<QSplitter>("Splitter1")->setSizes({200, 400});
        CloseWindow();
        Start();
        QCOMPARE(FWindow->pos(), QPoint(40, 50));
        QCOMPARE(FWindow->size(), QSize(640, 480));
        QCOMPARE(Find<QWidget>("Panel1")->width(), 200);
    }

    void subjectColumnFollowsTheListWidth()
    {
        Start();
        const double scale = QFontMetricsF(Headlist()->font()).horizontalAdvance(u'0') / 6.0;
        FWindow->resize(400, 400);
        // QTRY because the columns adapt through resize events. At 400 pixels, the subject column
        // is its own minimum of 188 scaled.
        QTRY_COMPARE(Headlist()->header()->sectionSize(4), static_cast<int>(std::lround(188 * scale)));
        // Wide enough for every column: the subject takes the room the others
        // leave, and nothing scrolls sideways.
        FWindow->resize(1400, 600);
        const int scrollBar = Headlist()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Headlist());
        // The header exactly fills the list's width less the vertical scroll bar's extent, so
        // nothing scrolls sideways.
        QTRY_COMPARE(Headlist()->header()->length(), Headlist()->width() - scrollBar);
        QVERIFY(Headlist()->header()->sectionSize(4) > 188 * scale);
        QCOMPARE(Headlist()->horizontalScrollBar()->maximum(), 0);
        // A column dragged wider takes its room from the subject at the next resize.
        Headlist()->header()->resizeSection(0, Headlist()->header()->sectionSize(0) + 50);
        FWindow->resize(1401, 600);
        QTRY_COMPARE(Headlist()->header()->length(), Headlist()->width() - scrollBar);
    }

    void layoutWriteFailureIsReportedAndTheWindowClosesAllTheSame()
    {
        Start();
        // A folder at the layout file's path, with something inside it, keeps the file from being
        // written at close.
        std::filesystem::create_directories(LayoutFile() / "blocked");
        FWindow->close();
        QVERIFY(!FWindow->isVisible());
        QCOMPARE(FModals->Seen().back().Icon, QMessageBox::Critical);
        QVERIFY2(FModals->Seen().back().Text.startsWith("Unable to write to "), qPrintable(FModals->Seen().back().Text));
        QVERIFY(FModals->Seen().back().Text.contains("korvendo.ini"));
        FWindow.reset();
    }

    void accountsAreAddedEditedAndDeletedWithTheFileRewritten()
    {
        Start();
        QString caption;
        FModals->Then(FillAccount("jan@example.org", "pop.example.org", "jan", "tajne", 995, &caption));
        // Insert in the account list opens the dialog for a new account.
        QTest::keyClick(Poplist(), Qt::Key_Insert);
        QCOMPARE(caption, QStringLiteral("Nový e-mail účet"));
        QCOMPARE(Poplist()->count(), 1);
        QCOMPARE(Poplist()->item(0)->text(), QStringLiteral("jan@example.org"));
        // The envelope in the list's colours, on a transparent ground.
        const QImage picture = Poplist()->item(0)->icon().pixmap(32, 32).toImage();
        QCOMPARE(picture.size(), QSize(32, 32));
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(2, 16), QColor(40, 60, 120));
        QCOMPARE(picture.pixelColor(16, 22), QColor(250, 240, 200));
        {
            const std::string file = ReadFile(AccountsFile());
            QVERIFY(file.starts_with("jan@example.org\r\npop.example.org\r\njan\r\n"));
            QVERIFY(file.ends_with("\r\n995\r\n"));
            // One account is exactly five lines, so the file holds five line feeds.
            QCOMPARE(std::count(file.begin(), file.end(), '\n'), 5);
        }

        // Cancelling a new account adds nothing and leaves the file alone.
        const std::string before = ReadFile(AccountsFile());
        FModals->Then([](QWidget* dialog) {
            auto* cancel = dialog->findChild<QPushButton*>("Button2");
            QVERIFY(cancel);
            cancel->click();
        });
        QTest::keyClick(Poplist(), Qt::Key_Insert);
        // The dialog was shown, and cancelled, yet the list and the file stay as they were.
        QCOMPARE(FModals->Seen().back().Name, QStringLiteral("fedit"));
        QCOMPARE(Poplist()->count(), 1);
        QCOMPARE(ReadFile(AccountsFile()), before);

        // Enter and Delete with nothing selected do nothing.
        const size_t boxes = FModals->Seen().size();
        // With no row selected, Enter and Delete show no box.
        QTest::keyClick(Poplist(), Qt::Key_Return);
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        QCOMPARE(FModals->Seen().size(), boxes);

        SelectAccount(0);
        // The check command's text carries the selected address after three spaces. The tool tip
        // stays plain.
        QCOMPARE(Find("mmCheck")->text(), QStringLiteral("Kontrola zpráv   (jan@example.org)"));
        QCOMPARE(Find("CheckAcc")->text(), QStringLiteral("Kontrola zpráv   (jan@example.org)"));
        QCOMPARE(Find("tCheck")->toolTip(), QStringLiteral("Kontrola zpráv"));
        for (const char* name : {"CheckAcc", "DelAcc", "EditAcc", "mDelete", "tEdit", "tDel", "tCheck", "mmCheck", "mEdit"})
            QVERIFY2(Find(name)->isEnabled(), name);

        FModals->Then(FillAccount("jana@example.org", "mail.example.org", "jana", "jine", 110, &caption));
        QTest::keyClick(Poplist(), Qt::Key_Return);
        QCOMPARE(caption, QStringLiteral("Edit e-mail účet"));
        QCOMPARE(Poplist()->item(0)->text(), QStringLiteral("jana@example.org"));
        // The status panel still shows the address as it was when selected; the edit does not
        // change it.
        QCOMPARE(Find<QLabel>("barPanel0")->text(), QStringLiteral("jan@example.org"));
        QVERIFY(ReadFile(AccountsFile()).starts_with("jana@example.org\r\nmail.example.org\r\njana\r\n"));

        // No keeps the account. Yes removes it, after a warning box with the question.
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::No); });
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        QCOMPARE(Poplist()->count(), 1);
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("Vymazat účet, opravdu?"));
        QCOMPARE(FModals->Seen().back().Icon, QMessageBox::Warning);
        QCOMPARE(Poplist()->count(), 0);
        // With no accounts left, the file is rewritten empty, zero bytes.
        QCOMPARE(ReadFile(AccountsFile()), std::string());
        QCOMPARE(Find("mmCheck")->text(), QStringLiteral("Kontrola zpráv"));

        CloseWindow();
        Start();
        QCOMPARE(Poplist()->count(), 0);
    }

    void unreadableAccountsFileIsNamedAndNeverReplaced()
    {
        WriteAccounts("one@example.org\r\nh\r\nu\r\npw\r\n110\r\ntwo@example.org\r\nh\r\nu\r\npw\r\n110\r\n");
        WriteFile(LayoutFile(), "[POSITION]\nTOP=60\nLEFT=70\n[SIZE]\nHEIGHT=470\nWIDTH=620\n"
                                "[SPLIT]\nVERTICAL=190\nHORIZONTAL=120\n");
        const std::string before = ReadFile(AccountsFile());
        const QString path = QString::fromStdString(AccountsFile().string());
        {
            // The file is unreadable only inside this block, which covers the start, the insert
            // and the close.
            const TUnreadableFile unreadable(AccountsFile());
            Start();
            QCOMPARE(FModals->Seen().front().Name, QStringLiteral("ErrorBox"));
            // The box names the file's path and the system's reason.
            QCOMPARE(FModals->Seen().front().Text, QStringLiteral("Soubor účtů ") + path + " nelze přečíst: File access denied");
            QCOMPARE(Poplist()->count(), 0);
            // The layout is the saved one all the same.
            QCOMPARE(FWindow->pos(), QPoint(70, 60));
            QCOMPARE(Find<QWidget>("Panel1")->width(), 190);

            FModals->Then(FillAccount("three@example.org", "h", "u", "pw", 110));
            QTest::keyClick(Poplist(), Qt::Key_Insert);
            QCOMPARE(FModals->Seen().back().Text,
                QStringLiteral("Soubor účtů ") + path
                    + QStringLiteral(" se při spuštění nepodařilo přečíst, proto se v tomto běhu nepřepisuje: změna "
                                     "zůstane jen do ukončení programu Korvendo."));
            // The new account exists in this run only; after the close, the file holds exactly its
            // old bytes.
            QCOMPARE(Poplist()->count(), 1);
            CloseWindow();
        }
        QCOMPARE(ReadFile(AccountsFile()), before);
        const std::string layout = ReadFile(LayoutFile());
        for (const char* line : {"TOP=60", "LEFT=70", "VERTICAL=190", "HORIZONTAL=120"})
            QVERIFY2(layout.find(line) != std::string::npos, line);
    }

    void accountWithANulIsNamedAndTheOthersAreSaved()
    {
        // The explicit length of 34 is needed because the literal holds a NUL. Without it the
        // string would end there. 17 + 3 + 5 + 4 + 5 bytes make the first account.
        WriteAccounts(std::string("one@example.org\r\nh\r\nu\0x\r\npw\r\n110\r\n", 34)
            + "two@example.org\r\nh\r\nu\r\npw\r\n110\r\n");
        Start();
        QCOMPARE(Poplist()->count(), 2);
        FModals->Then(FillAccount("three@example.org", "h", "u", "pw", 110));
        QTest::keyClick(Poplist(), Qt::Key_Insert);
        QCOMPARE(FModals->Seen().back().Text,
            QStringLiteral("Účet „one@example.org“ se neuložil: jeho uživatelské jméno obsahuje znak NUL, konec řádku "
                           "nebo Ctrl+Z, které soubor účtů neuchová. Opravte to ve vlastnostech účtu."));
        // The next save leaves out the account with the NUL and names it in a box, while the other
        // two accounts are written.
        QCOMPARE(Poplist()->count(), 3);
        const std::string file = ReadFile(AccountsFile());
        QVERIFY(file.starts_with("two@example.org\r\nh\r\nu\r\n"));
        QVERIFY(file.find("three@example.org\r\nh\r\nu\r\n") != std::string::npos);
        QVERIFY(file.find("one@example.org") == std::string::npos);
    }

    // A key that cannot be had at start: the file is read without it (its
    // protected lines kept as they are), the box says so, and even once the
    // user has put the key right, a new account is refused in this run
    // rather than written over the accounts. An empty key file is no key: a
    // new one is made, and the accounts stay.
    void keyFailureAtStartKeepsTheAccounts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Damaged") << "damaged" << " je poškozený";
        QTest::newRow("Unreadable") << "unreadable" << " nelze přečíst (File access denied)";
        QTest::newRow("Link") << "link" << " nelze přečíst (Invalid filename)";
        QTest::newRow("Empty") << "empty" << QString();
    }
    void keyFailureAtStartKeepsTheAccounts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // A fixed key with every byte 5 protects both passwords in the file written below.
        TPasswordProtection::TKey key{};
        key.fill(5);
        const TPasswordProtection protection(key);
        WriteAccounts("ann@example.org\r\nh\r\nann\r\n" + protection.Protect("pw-ann", "ann@example.org")
            + "\r\n110\r\nbob@example.org\r\nh\r\nbob\r\n" + protection.Protect("pw-bob", "bob@example.org")
            + "\r\n110\r\n");
        const std::string before = ReadFile(AccountsFile());
        // The key file holds the raw bytes of the key.
        const std::string keyBytes(key.begin(), key.end());
        std::filesystem::create_directories(KeyFile().parent_path());
        if (kind == "link") {
            WriteFile(FFolder->Path() / "elsewhere.key", keyBytes);
            // The "link" row makes the key file a symbolic link to a valid key elsewhere, and the
            // window refuses to read it.
            std::filesystem::create_symlink(FFolder->Path() / "elsewhere.key", KeyFile());
        } else {
            // "short" is too short to be a key. "empty" is a file of zero bytes, which the window
            // treats as no key at all and replaces with a new one.
            WriteFile(KeyFile(), kind == "damaged" ? "short" : kind == "empty" ? "" : keyBytes);
        }
        const QString keyFile = QString::fromStdString(KeyFile().string());
        {
            // The guard exists only in the "unreadable" row and only while Start runs.
            std::optional<TUnreadableFile> unreadable;
            if (kind == "unreadable")
                unreadable.emplace(KeyFile());
            Start();
        }
        QCOMPARE(Poplist()->count(), 2);
        if (reason.isEmpty()) {
            // Only the about box showed, and its recorded text is empty.
            QCOMPARE(FModals->Texts(), QStringList({QString()}));
        } else {
            QCOMPARE(FModals->Seen().front().Name, QStringLiteral("ErrorBox"));
            QCOMPARE(FModals->Seen().front().Text,
                QStringLiteral("Klíč hesel nelze získat: soubor s klíčem ") + keyFile + reason
                    + QStringLiteral(". Účty se načetly bez něj: chráněná hesla nelze v tomto běhu přečíst a žádné "
                                     "heslo nelze uložit."));
            // The key put right as the box says: this run still has none.
            std::filesystem::remove(KeyFile());
            WriteFile(KeyFile(), keyBytes);
        }
        FModals->Then(FillAccount("carl@example.org", "h", "carl", "pw-carl", 110));
        QTest::keyClick(Poplist(), Qt::Key_Insert);
        QCOMPARE(Poplist()->count(), 3);
        const std::string after = ReadFile(AccountsFile());
        if (reason.isEmpty()) {
            // The old lines as they were, the new account after them.
            QVERIFY(after.starts_with(before));
            QVERIFY(after.find("carl@example.org\r\nh\r\ncarl\r\n") != std::string::npos);
            // A new key file of 32 bytes was written and the new account was added after the old
            // lines.
            QCOMPARE(ReadFile(KeyFile()).size(), size_t(32));
            return;
        }
        QCOMPARE(FModals->Seen().back().Text,
            QStringLiteral("V tomto běhu nelze chránit žádné heslo, protože soubor s klíčem ") + keyFile + reason
                + QStringLiteral("; bez klíče se soubor účtů nezapisuje a změna zůstane jen do ukončení programu "
                                 "Korvendo."));
        // Without a key, the accounts file stays byte for byte as before.
        QCOMPARE(after, before);
        CloseWindow();
        // The next run has the key again and reads every password.
        FModals->Clear();
        Start();
        // After a restart, the key is read, so only the about box shows and both accounts load.
        QCOMPARE(FModals->Texts(), QStringList({QString()}));
        QCOMPARE(Poplist()->count(), 2);
    }

    // A second window of the same user is told that Korvendo runs already
    // and closes, having read and written nothing; the first one's accounts
    // are all kept.
    void secondWindowIsToldAndTheFirstKeepsEveryAccount()
    {
        WriteAccounts("ann@example.org\r\nh\r\nann\r\npw\r\n110\r\n");
        Start();
        // A second window built while the first still runs shows the error box from its
        // constructor and loads no account.
        auto second = std::make_unique<Tfmain>();
        QCOMPARE(FModals->Seen().back().Name, QStringLiteral("ErrorBox"));
        QCOMPARE(FModals->Seen().back().Text,
            QStringLiteral("Korvendo už pro tohoto uživatele běží. Toto okno se zavře, aby si dvě okna navzájem "
                           "nepřepisovala účty."));
        QCOMPARE(second->findChild<QListWidget*>("poplist")->count(), 0);
        second->show();
        // QTRY because the second window hides itself through events after show(). The next line
        // checks it never showed an about box of its own.
        QTRY_VERIFY(!second->isVisible());
        second.reset();
        QCOMPARE(FModals->Count("AboutBox"), 1);
        FModals->Then(FillAccount("bob@example.org", "h", "bob", "pw", 110));
        QTest::keyClick(Poplist(), Qt::Key_Insert);
        const std::string file = ReadFile(AccountsFile());
        QVERIFY(file.starts_with("ann@example.org\r\nh\r\nann\r\n"));
        QVERIFY(file.find("bob@example.org\r\nh\r\nbob\r\n") != std::string::npos);
        CloseWindow();
        // The lock goes with the run: the next start reads both.
        Start();
        QCOMPARE(Poplist()->count(), 2);
    }

    // A save that the disk or the folder refuses names the accounts file and
    // says that the change was not saved.
    void failedSaveNamesTheFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("why");
        QTest::newRow("FullDisk") << false << "Disk full";
        QTest::newRow("ReadOnlyFolder") << true << "File access denied";
    }
    void failedSaveNamesTheFile()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, why);
        // A small tmpfs mounted at the configuration folder makes a full disk possible. Where it
        // cannot be mounted, the test is skipped.
        const TSmallDisk disk(ConfigDir(), TSmallDisk::TKind::Tmpfs);
        KV_QREQUIRE(disk.Mounted(), disk.Why());
        WriteAccounts("ann@example.org\r\nh\r\nann\r\npw\r\n110\r\n");
        const std::string before = ReadFile(AccountsFile());
        Start();
        FModals->Then(FillAccount("bob@example.org", "h", "bob", "pw", 110));
        {
            // Only the Insert runs with the folder made read-only or the disk filled. The guard
            // ends with the block.
            std::optional<TReadOnlyFolder> folder;
            if (readOnly)
                folder.emplace(ConfigDir());
            else
                disk.Fill();
            QTest::keyClick(Poplist(), Qt::Key_Insert);
        }
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("Soubor účtů ") + QString::fromStdString(AccountsFile().string())
                + " nelze zapsat (" + why + QStringLiteral("): změna se neuložila."));
        QCOMPARE(ReadFile(AccountsFile()), before);
        CloseWindow();
    }

    void removedAccountLeavesNoneSelected()
    {
        WriteAccounts("one@example.org\r\nh\r\nu\r\npw\r\n110\r\ntwo@example.org\r\nh\r\nu\r\npw\r\n110\r\n"
                      "three@example.org\r\nh\r\nu\r\npw\r\n110\r\n");
        Start();
        SelectAccount(1);
        Poplist()->setCurrentRow(1);
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        QCOMPARE(Poplist()->count(), 2);
        QVERIFY(Poplist()->selectedItems().isEmpty());
        QVERIFY(!Find("tDel")->isEnabled());
        QCOMPARE(Find("mmCheck")->text(), QStringLiteral("Kontrola zpráv"));
        // A second Delete finds nothing chosen: no question, nothing removed.
        const size_t boxes = FModals->Seen().size();
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        QCOMPARE(FModals->Seen().size(), boxes);
        QCOMPARE(Poplist()->count(), 2);
        QVERIFY(ReadFile(AccountsFile()).starts_with("one@example.org\r\n"));
        QVERIFY(ReadFile(AccountsFile()).find("three@example.org\r\n") != std::string::npos);
    }

    void windows1250PasswordSurvivesAPortChange()
    {
        // The server expects the password as exactly the bytes that the accounts file held.
        ScriptedServer server(Steps({{S::SendLine("+OK ready"), S::Expect("USER jan"), S::SendLine("+OK"),
                                         S::Expect("PASS heslo\xe8\x9a"), S::SendLine("+OK"), S::Expect("STAT"),
                                         S::SendLine("+OK 0 0")},
            Quit()}));
        // The account starts with port 1; the dialog changes only the port, to the server's.
        WriteAccounts("jan@example.org\r\n127.0.0.1\r\njan\r\nheslo\xe8\x9a\r\n1\r\n");
        Start();
        SelectAccount(0);
        FModals->Then([&](QWidget* dialog) {
            auto* port = dialog->findChild<QLineEdit*>("ePort");
            QVERIFY(port);
            port->setText(QString::number(server.Port()));
            dialog->findChild<QPushButton*>("Button1")->click();
        });
        QTest::keyClick(Poplist(), Qt::Key_Return);
        // The next run logs in with the password as the file held it.
        CloseWindow();
        FModals->Clear();
        Start();
        SelectAccount(0);
        const size_t boxes = FModals->Seen().size();
        Find("tCheck")->trigger();
        QVERIFY(server.Finish());
        // The check after the restart shows no box, so the login with the kept bytes succeeded.
        QCOMPARE(FModals->Texts().mid(int(boxes)), QStringList());
    }

    void accountWithABadPortFailsOnUseWithTheConversionError()
    {
        // The second account ends after its host, so its port line is empty. The list still shows
        // it, and checking it fails with the text of the conversion error.
        WriteAccounts("one@example.org\r\nhost\r\nuser\r\npw\r\n110\r\ntwo@example.org\r\nhost2\r\n");
        Start();
        QCOMPARE(Poplist()->count(), 2);
        SelectAccount(1);
        Find("tCheck")->trigger();
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("'' is not a valid integer value"));
        QVERIFY(!Find<QWidget>("inf")->isVisible());
        QCOMPARE(Find<QLabel>("barPanel0")->text(), QString());
        // -1: no message is shown.
        QCOMPARE(FWindow->CurrentIndex(), -1);
    }

    void progressFollowsTheNotificationsAndWraps()
    {
        Start();
        auto* progress = Find<QProgressBar>("progress");
        // sendEvent delivers the event at once and returns whether the window handled it.
        auto notify = [this](int64_t count) {
            TPop3NotifyEvent event(count);
            QVERIFY(QCoreApplication::sendEvent(FWindow.get(), &event));
        };
        notify(5); // consumed also while the panel is hidden
        FWindow->ShowProgress("Stahuji zprávu...", 8);
        QVERIFY(Find<QWidget>("inf")->isVisible());
        QCOMPARE(Find<QLabel>("inflabel")->text(), QStringLiteral("Stahuji zprávu..."));
        // ShowProgress starts the bar at 1.
        QCOMPARE(progress->value(), 1);
        // The bar shows the latest position within 30 ms.
        notify(8);
        QTRY_COMPARE(progress->value(), 8);
        // A count up to the maximum is shown as it is. A count beyond it advances the bar by one
        // and wraps after the maximum: 8, then 1, then 2, then 3 and 4, then 5, then 6.
        notify(100);
        QTRY_COMPARE(progress->value(), 1);
        notify(100);
        QTRY_COMPARE(progress->value(), 2);
        notify(100);
        notify(100);
        notify(5);
        notify(100);
        QTRY_COMPARE(progress->value(), 6);
        // A negative maximum makes the bar's range 1 to 1.
        FWindow->ShowProgress("x", -1);
        QCOMPARE(progress->maximum(), 1);
        QCOMPARE(progress->minimum(), 1);
        // Empty text hides the progress panel again.
        FWindow->ShowProgress(QString(), 8);
        QVERIFY(!Find<QWidget>("inf")->isVisible());
    }

    void missingHelpFileIsNamedInTheErrorBox()
    {
        Start();
        Find("lHelp")->trigger();
        // The box names the full path of the help file. The second help command gives a third box:
        // the about box and two errors.
        QVERIFY(FModals->Seen().back().Text.contains(QString::fromStdString(AppFilePath("Korvendo.hlp"))));
        Find("Npovda1")->trigger();
        QCOMPARE(FModals->Seen().size(), size_t(3));
        QVERIFY(FModals->Seen().back().Text.contains("Korvendo.hlp"));
        QCOMPARE(FModals->Count("AboutBox"), 1);
        Find("tAbout")->trigger();
        QCOMPARE(FModals->Count("AboutBox"), 2);
    }

    void failedLoginShowsTheServersTextInTheErrorBoxAtTheWindowCorner()
    {
        ScriptedServer server(Steps({{S::SendLine("+OK ready"), S::Expect("USER alice"),
                                         S::SendLine("-ERR Chyba p\xf8ihl\xe1\x9a" "en\xed")},
            QuitUnanswered()}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        // The account's own check command, with the server refusing the user name.
        Find("CheckAcc")->trigger();
        QVERIFY(server.Finish());
        const auto& box = FModals->Seen().back();
        QCOMPARE(box.Name, QStringLiteral("ErrorBox"));
        // The server's reply is shown without its status word, decoded into the expected text.
        QCOMPARE(box.Text, QStringLiteral("Chyba přihlášení"));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        // The error box stands 50 pixels right and 50 pixels below the window's frame corner.
        QCOMPARE(box.Position, FWindow->frameGeometry().topLeft() + QPoint(50, 50));
        QCOMPARE(Find<QLabel>("barPanel0")->text(), QStringLiteral("alice@example.org"));
        QVERIFY(!Find<QWidget>("inf")->isVisible());
        QCOMPARE(Headlist()->topLevelItemCount(), 0);
        QVERIFY(Find("tCheck")->isEnabled());
    }

    void refusedQuitAfterAListingShowsTheListing()
    {
        // The listing succeeds, but the server refuses QUIT.
        ScriptedServer server(CheckScript({"Subject: m1\r\n\r\n", "Subject: m2\r\n\r\n"},
            {S::Expect("QUIT"), S::SendLine("-ERR cannot update the mailbox"), S::ExpectClose()}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        const size_t boxes = FModals->Seen().size();
        Find("tCheck")->trigger();
        QVERIFY(server.Finish());
        // A refused QUIT after a full listing keeps the rows and shows no box.
        QCOMPARE(Column(4), QStringList({"m1", "m2"}));
        QCOMPARE(FWindow->CurrentIndex(), 0);
        QCOMPARE(FModals->Seen().size(), boxes);
    }

    void headerBoundMessagesAreListedMarkedAndTheOthersDeleted_data()
    {
        QTest::addColumn<int>("message");
        // One data row per header-bound message, named after it.
        const std::vector<THeaderBoundMessage> messages = HeaderBoundMessages();
        for (int k = 0; k < static_cast<int>(messages.size()); ++k)
            QTest::newRow(messages[static_cast<size_t>(k)].Name) << k;
    }

    void headerBoundMessagesAreListedMarkedAndTheOthersDeleted()
    {
        QFETCH(int, message);
        const THeaderBoundMessage big = HeaderBoundMessages().at(static_cast<size_t>(message));
        const std::vector<std::string> messages = {"Subject: m1\r\n\r\n", big.Text, "Subject: m3\r\n\r\n"};
        // The server waits for the deletion's connection while the test works
        // on the listed header of megabytes (its cells, its view): seconds
        // under the sanitizers on a busy machine.
        ScriptedServer server(Steps({CheckScript(messages),
            LaterSession(3, messages[2], {S::Expect("DELE 3"), S::SendLine("+OK")}), Recheck(1, messages[0]),
            {S::Expect("DELE 1"), S::SendLine("+OK")}, Quit()}),
            std::chrono::seconds(60));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Headlist()->topLevelItemCount(), 3);
        QCOMPARE(FModals->Texts().size(), 1);
        QCOMPARE(Column(4)[0], QStringLiteral("m1"));
        QVERIFY(Column(4)[1].startsWith(QString::fromStdString(big.SubjectStart)));
        QCOMPARE(Column(4)[2], QStringLiteral("m3"));
        QTreeWidgetItem* listed = Headlist()->topLevelItem(1);
        // The decoration and the tool tips are there exactly when the listed header was cut.
        QCOMPARE(listed->data(4, Qt::DecorationRole).isNull(), !big.Cut);
        for (int column = 0; column < Headlist()->columnCount(); ++column)
            QCOMPARE(listed->toolTip(column).isEmpty(), !big.Cut);
        if (big.Cut) {
            ClickRow(1);
            // A cut header's view starts with the cut note, in red.
            QCOMPARE(Memo()->document()->firstBlock().text(), QString::fromUtf8(ViewHeaderCutNote));
            const QTextCharFormat note = Memo()->document()->firstBlock().begin().fragment().charFormat();
            QCOMPARE(note.foreground().color(), QColor(255, 0, 0));
        }
        Headlist()->clearSelection();
        Headlist()->topLevelItem(0)->setSelected(true);
        Headlist()->topLevelItem(2)->setSelected(true);
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        // With rows 0 and 2 selected, the script expects DELE 3 in a later session before DELE 1
        // after a recheck: the deletion goes from the last row.
        Find("mmDel")->trigger();
        // A deletion that failed says why in its error box.
        QCOMPARE(FModals->Texts().mid(1).join('|'), QStringLiteral("Vymazat vybrané zprávy, opravdu?"));
        QCOMPARE(Headlist()->topLevelItemCount(), 1);
        QVERIFY(Column(4)[0].startsWith(QString::fromStdString(big.SubjectStart)));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void bodyLineOfThreeMegabytesIsDownloadedAndShown()
    {
        // HTML as mail holds it: words and tags, and no line end.
        std::string line;
        // The loop runs until the line has at least 3 << 20 = 3,145,728 bytes. One last paragraph
        // ends it.
        for (int k = 0; line.size() < (3 << 20); ++k)
            line += "<p>Odstavec " + std::to_string(k) + " dlouhé zprávy bez konců řádků.</p> ";
        line += "<p>konec</p>";
        const std::string message = "From: web@example.org\r\nSubject: html\r\nContent-Type: text/html\r\n\r\n" + line
            + "\r\n";
        ScriptedServer server(
            Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}),
            std::chrono::seconds(20));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        const size_t boxes = FModals->Seen().size();
        // The download label works like the download command.
        QTest::mouseClick(Find<QWidget>("lDown"), Qt::LeftButton);
        QCOMPARE(FModals->Seen().size(), boxes);
        QVERIFY(static_cast<THeaderRow*>(Headlist()->topLevelItem(0))->Header()->Downloaded());
        // The view goes on over several lines where a line is long; the
        // line's characters are all there, in order.
        QVERIFY(Memo()->document()->toPlainText().remove(u'\n').contains(QString::fromStdString(line)));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void failedCheckKeepsTheListedRowsAndTheMessageCommandsFollowTheList()
    {
        const std::vector<std::string> messages = {"Subject: m1\r\n\r\n", "Subject: m2\r\n\r\n"};
        // STAT announces three messages, but the header of the third is refused. The second
        // check's login is refused as well.
        ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::SendLine("+OK 3 300")}, Listing(1, messages[0]),
            Listing(2, messages[1]), {S::Expect("TOP 3 0"), S::SendLine("-ERR no such message")}, Quit(),
            {S::Accept(), S::SendLine("+OK ready"), S::Expect("USER alice"), S::SendLine("-ERR go away")},
            QuitUnanswered()}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        const QStringList commands = {"tDownload", "mmDownload", "mDownload", "tDelete", "mmDel", "mDel"};
        // Collects the states of the download and delete commands, and of the two labels, as one
        // comparable string.
        const auto enabled = [&] {
            QStringList states;
            for (const QString& name : commands)
                states << name + (Find(qPrintable(name))->isEnabled() ? " on" : " off");
            for (const char* label : {"lDown", "lDelete"})
                states << QString(label) + (Find<QWidget>(label)->isEnabled() ? " on" : " off");
            return states.join(u',');
        };
        Find("tCheck")->trigger();
        // A failure after part of the listing shows the server's text, keeps the rows listed so
        // far and enables the message commands.
        QCOMPARE(FModals->Texts().mid(1), QStringList({"no such message"}));
        QCOMPARE(Column(4), QStringList({"m1", "m2"}));
        QCOMPARE(FWindow->CurrentIndex(), 0);
        QCOMPARE(enabled(), QStringLiteral("tDownload on,mmDownload on,mDownload on,tDelete on,mmDel on,mDel on,"
                                           "lDown on,lDelete on"));
        Find("tCheck")->trigger();
        QCOMPARE(FModals->Texts().mid(2), QStringList({"go away"}));
        // A failed login empties the list and disables every message command.
        QCOMPARE(Headlist()->topLevelItemCount(), 0);
        QCOMPARE(FWindow->CurrentIndex(), -1);
        QCOMPARE(enabled(), QStringLiteral("tDownload off,mmDownload off,mDownload off,tDelete off,mmDel off,mDel off,"
                                           "lDown off,lDelete off"));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void closingDuringAWaitStopsTheCommandThenCloses()
    {
        // The close ends the wait at once: the client leaves without QUIT
        // before the server would have answered.
        ScriptedServer server({S::SendLine("+OK ready"), S::Expect("USER alice"),
                                  S::Pause(std::chrono::milliseconds(2500)), S::ExpectClose()},
            std::chrono::seconds(10));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        bool visibleAfterClose = true;
        // The timer fires while the check waits for the server, since events run during the wait.
        // The controls are disabled then, and the window is still visible right after close().
        QTimer::singleShot(300, FWindow.get(), [&] {
            QVERIFY(!Find("tCheck")->isEnabled());
            QVERIFY(!Headlist()->isEnabled());
            FWindow->close();
            visibleAfterClose = FWindow->isVisible();
        });
        const size_t boxes = FModals->Seen().size();
        QElapsedTimer elapsed;
        elapsed.start();
        Find("tCheck")->trigger();
        // Checked only after trigger returns, since the timer sets it inside the wait.
        QVERIFY(visibleAfterClose);
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->isVisible(), 10000);
        // The wait ended at the close, well before the server's pause did.
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        // The close stops the command without showing any box.
        QCOMPARE(FModals->Texts().mid(int(boxes)).join('|'), QString());
        QVERIFY(std::filesystem::exists(LayoutFile()));
        QVERIFY(server.Finish());
        FWindow.reset();
    }

    void closingDuringASlowDeleEndsTheSessionWithQuit()
    {
        const std::vector<std::string> messages = {"Subject: m1\r\n\r\n", "Subject: m2\r\n\r\n"};
        ScriptedServer server(Steps({CheckScript(messages),
                                  LaterSession(2, messages[1], {S::Expect("DELE 2"), S::SendLine("+OK")}),
                                  Recheck(1, messages[0]),
                                  {S::Expect("DELE 1"), S::Pause(std::chrono::milliseconds(1500)), S::SendLine("+OK")},
                                  Quit()}),
            std::chrono::seconds(10));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Column(4), QStringList({"m1", "m2"}));
        const size_t boxes = FModals->Seen().size();
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        // The close comes while the server takes its time over DELE 1.
        QTimer::singleShot(800, FWindow.get(), [this] { FWindow->close(); });
        Headlist()->setFocus();
        QTest::keyClick(Headlist(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Headlist(), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->isVisible(), 10000);
        QVERIFY(server.Finish());
        QCOMPARE(FModals->Texts().mid(int(boxes)), QStringList({"Vymazat vybrané zprávy, opravdu?"}));
        FWindow.reset();
    }

    // A close during a download in a session with a DELE waits for it, the
    // status line saying what for, but at most the read time-out as a whole
    // however slowly the server trickles it; then the session is dropped and
    // the box names the mark the server was not told of.
    void closingDuringATrickledDownloadAfterADeleWaitsAtMostTheReadTimeOut()
    {
        const std::vector<std::string> messages = {"Subject: m1\r\n\r\n", "Subject: m2\r\n\r\n"};
        ScriptedServer server(Steps({CheckScript(messages),
                                  LaterSession(1, messages[0], {S::Expect("DELE 1"), S::SendLine("+OK")}),
                                  Recheck(2, messages[1]),
                                  {S::Expect("RETR 2"), S::SendLine("+OK"), S::Send("Subject: m2\r\n\r\n"),
                                      S::Trickle("a line of the body\r\n", 20, std::chrono::milliseconds(400))}}),
            std::chrono::seconds(15));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        QTest::keyClick(Headlist(), Qt::Key_Delete);
        QCOMPARE(Column(4), QStringList({"m2"}));
        ClickRow(0);
        // Shortens the read time-out to 2000 ms. The trickle of 20 lines at 400 ms each would last
        // 8 s.
        MessageHeaders().at(1)->Connection()->SetReadTimeout(2000);
        QString status;
        QTimer::singleShot(600, FWindow.get(), [&] {
            FWindow->close();
            // Read straight after close(), while the window waits for the exchange to end.
            status = FWindow->statusBar()->currentMessage();
        });
        const qsizetype boxes = FModals->Texts().size();
        QTest::mouseClick(Find<QWidget>("lDown"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->isVisible(), 10000);
        QCOMPARE(status, QStringLiteral("Okno se zavře, až skončí výměna se serverem, aby zprávy označené k vymazání "
                                        "nezůstaly na serveru (nejvýše 2 s)..."));
        QCOMPARE(FModals->Texts().mid(boxes),
            QStringList({QStringLiteral("Výměna se serverem neskončila do 2 s od zavření okna, a proto se spojení "
                                        "přerušilo.\r\nThe server was not told to remove the 1 message marked in this "
                                        "session.")}));
        QVERIFY(server.Finish());
        // The transcript shows that the client dropped the connection instead of ending it with
        // QUIT.
        QVERIFY2(server.Transcript().find("the client closed the connection after") != std::string::npos,
            server.Transcript().c_str());
        FWindow.reset();
    }

    void checkSortDownloadSaveAndDeleteAgainstDovecot()
    {
        // Without a real POP3 server, the test is skipped, or fails when everything is required.
        KV_QREQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
        DovecotServer dovecot;
        dovecot.AddMessage("alice", PlainMessage("Wed, 1 Jan 2020 10:00:00 +0000", "alpha", "Just text."));
        dovecot.AddMessage("alice", MessageWithAttachments());
        dovecot.AddMessage("alice", PlainMessage("Sat, 1 Jan 2022 10:00:00 +0000", "apple",
                                        "Go to http://localhost/a.txt/ID=1 or www.example.org or file:///etc/passwd"));
        WriteAccountAt(dovecot.Port());
        Start();
        SelectAccount(0);
        Find("mmCheck")->trigger();
        // Only the about box has shown so far.
        QCOMPARE(FModals->Texts().size(), 1); // the about box only
        QCOMPARE(Column(4), QStringList({"alpha", "Zulu", "apple"}));
        QCOMPARE(Column(2), QStringList({"jan@example.org", "petr@example.org", "jan@example.org"}));
        QCOMPARE(FWindow->CurrentIndex(), 0);
        QCOMPARE(FWindow->focusWidget(), Headlist());
        QVERIFY(Memo()->toPlainText().contains("Subject: alpha"));
        QVERIFY(Find("tDownload")->isEnabled());
        QVERIFY(Find("tDelete")->isEnabled());

        // Sorting: dates newest first, sizes as numbers, texts by their bytes;
        // the shown row keeps being the shown one.
        Headlist()->header()->sectionClicked(0);
        QCOMPARE(Column(4), QStringList({"Zulu", "apple", "alpha"}));
        QCOMPARE(FWindow->CurrentIndex(), 2);
        Headlist()->header()->sectionClicked(0);
        QCOMPARE(Column(4), QStringList({"Zulu", "apple", "alpha"}));
        Headlist()->header()->sectionClicked(1);
        QStringList sizes = Column(1);
        QVERIFY(sizes[0].toInt() <= sizes[1].toInt() && sizes[1].toInt() <= sizes[2].toInt());
        // Subjects sort by bytes, so "Zulu" comes first ('Z' is below 'a'), then "alpha", then
        // "apple".
        Headlist()->header()->sectionClicked(4);
        QCOMPARE(Column(4), QStringList({"Zulu", "alpha", "apple"}));
        QCOMPARE(FWindow->CurrentIndex(), 1);

        // Ctrl+A selects every row and the view shows the last one newly selected.
        Headlist()->setFocus();
        // Ctrl+A selects all three rows, and the view shows row 2, the last newly selected.
        QTest::keyClick(Headlist(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Headlist()->selectedItems().size(), 3);
        QCOMPARE(FWindow->CurrentIndex(), 2);
        QVERIFY(Memo()->toPlainText().contains("Subject: apple"));

        // Download the message with attachments.
        ClickRow(0);
        QCOMPARE(FWindow->CurrentIndex(), 0);
        QVERIFY(Memo()->toPlainText().startsWith("From: petr@example.org"));
        // The download shows no box and disables the download command, since the message is now
        // downloaded.
        QTest::mouseClick(Find<QWidget>("lDown"), Qt::LeftButton);
        QCOMPARE(FModals->Texts().size(), 1);
        QVERIFY(!Find("tDownload")->isEnabled());
        QVERIFY(!Find<QWidget>("inf")->isVisible());
        const QString view = Memo()->toPlainText();
        // The downloaded view starts with an empty line, the attachments title, another empty line
        // and the first link.
        QVERIFY2(view.startsWith("\n---Přílohy-------------------------------\n\nhttp"), qPrintable(view.left(80)));
        for (const QString& title : {QStringLiteral("---Přílohy-------------------------------"),
                 QStringLiteral("---Tělo zprávy---------------------------"),
                 QStringLiteral("---Záhlaví zprávy------------------------")}) {
            const int at = PositionOf(title);
            QVERIFY(at > 0);
            QTextCursor cursor(Memo()->document());
            cursor.setPosition(at + 1);
            const QTextCharFormat format = cursor.charFormat();
            QCOMPARE(format.fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));
            QCOMPARE(format.foreground().color(), QColor(255, 0, 0));
            QCOMPARE(format.fontWeight(), int(QFont::Bold));
            QCOMPARE(format.fontPointSize(), 12.0);
            // 41 characters after the title's start, the font family is still the same.
            cursor.setPosition(at + 41);
            QVERIFY(cursor.charFormat().fontFamilies().toStringList().value(0) == QStringLiteral("Courier New"));
        }
        // Blocks 0 to 2 are the empty line, the title and the empty line, so blocks 3 and 4 are
        // the two attachment lines.
        const QTextBlock firstAttachment = Memo()->document()->findBlockByNumber(3);
        const QTextBlock secondAttachment = Memo()->document()->findBlockByNumber(4);
        QVERIFY(firstAttachment.text().contains("a.txt/ID=1 A.TXT (text/plain"));
        QVERIFY(secondAttachment.text().contains("/ID=2"));
        for (const QTextBlock& block : {firstAttachment, secondAttachment}) {
            QVERIFY(block.textList());
            QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::NextCharacter);
            QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        }
        // The lines after the attachments are no list items.
        QVERIFY(!Memo()->document()->findBlockByNumber(5).textList());
        QVERIFY(!Memo()->document()->findBlockByNumber(6).textList());
        QVERIFY(!Memo()->textCursor().hasSelection());
        QCOMPARE(Memo()->textCursor().position(), 0);

        // Save "../../x y.txt" through its own link, with a right click: the
        // dialog proposes "x y.txt" and only the chosen path is written.
        TTestFolder target("korvendo-save-");
        QString proposed;
        FModals->Then([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            proposed = name->text();
            dialog->setDirectory(QString::fromStdString(target.Path().string()));
            dialog->selectFile(QString::fromStdString((target.Path() / "x y.txt").string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        // A right click 20 characters into the line saves the attachment too. Its "../../" is
        // dropped from the proposed name.
        ClickView(secondAttachment.position() + 20, Qt::RightButton);
        QCOMPARE(FModals->Seen().back().Name, QStringLiteral("SaveDialog"));
        QCOMPARE(proposed, QStringLiteral("x y.txt"));
        QCOMPARE(ReadFile(target.Path() / "x y.txt"), std::string("bytes of x"));
        // The target folder holds exactly one file, so nothing was written beyond the chosen path.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(target.Path()), std::filesystem::directory_iterator()), 1);

        // A link in a message that merely looks like an attachment link is an
        // ordinary link; a file link is ignored when clicked.
        ClickRow(2);
        QCOMPARE(FWindow->CurrentIndex(), 2);
        QTest::mouseClick(Find<QWidget>("lDown"), Qt::LeftButton);
        const QStringList anchors = Anchors(Memo()->document());
        QVERIFY2(anchors.contains("http://localhost/a.txt/ID=1"), qPrintable(anchors.join(" ")));
        QVERIFY(anchors.contains("www.example.org"));
        QVERIFY(anchors.contains("file:///etc/passwd"));
        for (const QString& anchor : anchors)
            QVERIFY(!anchor.startsWith("korvendo-attachment:"));
        const size_t boxes = FModals->Seen().size();
        // Clicking the file link shows no box and does nothing.
        ClickView(PositionOf("file:///etc/passwd") + 3, Qt::LeftButton);
        QCOMPARE(FModals->Seen().size(), boxes);

        // Delete two of the three, chosen by selection, then check again.
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        Headlist()->clearSelection();
        Headlist()->topLevelItem(0)->setSelected(true);
        Headlist()->topLevelItem(2)->setSelected(true);
        // Rows 0 and 2, Zulu and apple in subject order, are deleted, and only alpha is left. The
        // recheck then lists the same, adding only the question box.
        QTest::keyClick(Headlist(), Qt::Key_Delete);
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("Vymazat vybrané zprávy, opravdu?"));
        QCOMPARE(Column(4), QStringList({"alpha"}));
        Find("tCheck")->trigger();
        QCOMPARE(Column(4), QStringList({"alpha"}));
        QCOMPARE(FModals->Texts().size(), int(boxes) + 1);
    }

    void multipleDeletionGoesFromTheLastRowAndStopsAtARefusal()
    {
        const std::vector<std::string> messages = {"Subject: m1\r\n\r\n", "Subject: m2\r\n\r\n", "Subject: m3\r\n\r\n"};
        // DELE 3 succeeds. DELE 2 is refused, and so is the QUIT that follows it.
        ScriptedServer server(Steps({CheckScript(messages),
            LaterSession(3, messages[2], {S::Expect("DELE 3"), S::SendLine("+OK")}), Recheck(2, messages[1]),
            {S::Expect("DELE 2"), S::SendLine("-ERR locked"), S::Expect("QUIT"),
                S::SendLine("-ERR could not remove the marked messages")}}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Column(4), QStringList({"m1", "m2", "m3"}));
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        Headlist()->setFocus();
        QTest::keyClick(Headlist(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Headlist(), Qt::Key_Delete);
        // The deletion stops at the refusal: m1 is never asked for, m3's row goes, and m2's stays.
        QCOMPARE(FModals->Texts().mid(1), QStringList({"Vymazat vybrané zprávy, opravdu?", "locked"}));
        QCOMPARE(Column(4), QStringList({"m1", "m2"}));
        FModals->Clear();
        CloseWindow();
        // The marked message comes back at the next check: the words say so.
        QCOMPARE(FModals->Texts(),
            QStringList({"could not remove the marked messages\r\nThe server did not confirm the removal of the 1 "
                         "message marked in this session."}));
        QVERIFY(server.Finish());
    }

    void undatedRowsAreSortedAfterTheDatedOnes()
    {
        // One message has no date and one has a date that cannot be read; both count as undated.
        const std::vector<std::string> messages = {"Subject: none\r\n\r\n",
            "Subject: old\r\nDate: Wed, 1 Jan 2020 10:00:00 +0000\r\n\r\n", "Subject: unreadable\r\nDate: soon\r\n\r\n",
            "Subject: new\r\nDate: Sat, 1 Jan 2022 10:00:00 +0000\r\n\r\n"};
        ScriptedServer server(CheckScript(messages));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        Headlist()->header()->sectionClicked(0);
        const QStringList subjects = Column(4);
        // The dated rows come first, newest first. The undated ones follow in no fixed order, so
        // they are sorted before the comparison.
        QCOMPARE(subjects.mid(0, 2), QStringList({"new", "old"}));
        QStringList undated = subjects.mid(2);
        undated.sort();
        QCOMPARE(undated, QStringList({"none", "unreadable"}));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void corpusMessagesAreListedDownloadedAndTheirAttachmentsSaved()
    {
        KV_QREQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
        KV_QREQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no corpus at ") + KV_CORPUS_DIR);
        const Corpus corpus(KV_CORPUS_DIR);
        DovecotServer dovecot;
        for (const auto& message : corpus.Messages())
            dovecot.AddMessage("alice", corpus.Load(message));
        WriteAccountAt(dovecot.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        const int count = Headlist()->topLevelItemCount();
        QCOMPARE(count, static_cast<int>(corpus.Messages().size()));
        QCOMPARE(FModals->Texts().size(), 1);

        auto header = [this](int row) { return static_cast<THeaderRow*>(Headlist()->topLevelItem(row))->Header(); };
        for (int column = 0; column < 6; ++column) {
            Headlist()->header()->sectionClicked(column);
            for (int row = 1; row < count; ++row) {
                const auto* before = static_cast<THeaderRow*>(Headlist()->topLevelItem(row - 1));
                const auto* after = static_cast<THeaderRow*>(Headlist()->topLevelItem(row));
                // After each column's sort, every pair of neighbouring rows must be in order by
                // THeaderRow::Compare for that column.
                QVERIFY2(THeaderRow::Compare(*before, *after, column) <= 0, qPrintable(QString::number(column)));
            }
        }
        QCOMPARE(Headlist()->topLevelItemCount(), count);

        TTestFolder target("korvendo-corpus-");
        int saved = 0;
        for (int row = 0; row < count; ++row) {
            Headlist()->clearSelection();
            Headlist()->setCurrentItem(Headlist()->topLevelItem(row));
            QCOMPARE(FWindow->CurrentIndex(), row);
            const TMessageHeaderRef shown = header(row);
            // Number() is the message's number on the server, counted from 1, so it finds the
            // corpus message whatever order the rows are in.
            const CorpusMessage& message = corpus.Messages().at(static_cast<size_t>(shown->Number() - 1));
            const size_t boxes = FModals->Seen().size();
            Find("mmDownload")->trigger();
            // A malformed message only needs to survive the download command; no further checks
            // follow for it.
            if (!message.WellFormed)
                continue;
            QVERIFY2(shown->Downloaded(), message.File.c_str());
            QCOMPARE(FModals->Seen().size(), boxes);
            TIdMessageParts& parts = shown->Message().PartList();
            QStringList attachmentLinks;
            for (const QString& anchor : Anchors(Memo()->document()))
                if (anchor.startsWith("korvendo-attachment:"))
                    attachmentLinks << anchor;
            int attachments = 0;
            for (int index = 0; index < parts.ItemCount(); ++index)
                attachments += dynamic_cast<TIdAttachment*>(&parts.PartAt(index)) != nullptr;
            // Attachment links show only when the message has a text part. Otherwise there must be
            // none.
            QCOMPARE(attachmentLinks.size(), parts.CountOfTextParts() > 0 ? attachments : 0);
            for (const QString& link : attachmentLinks) {
                // "korvendo-attachment:2" gives part index 2.
                const int index = link.section(':', 1).toInt();
                const auto& attachment = dynamic_cast<TIdAttachment&>(parts.PartAt(index));
                const std::filesystem::path file = target.Path() / ("saved-" + std::to_string(++saved));
                FModals->Then([file](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog);
                    dialog->selectFile(QString::fromStdString(file.string()));
                    static_cast<QDialog*>(dialog)->accept();
                });
                // The link is handed straight to the click handler instead of a click on its text.
                FWindow->memoURLClick(link);
                const std::string bytes = ReadFile(file);
                QCOMPARE(bytes, ReadFile(attachment.DataFilePath()));
                // Only base64 parts are compared by SHA-256 and length with the corpus's leaves.
                // Every part's saved bytes have already matched its data file.
                if (LowerCase(attachment.ContentTransfer()) != "base64")
                    continue;
                const std::string digest = Sha256Hex(bytes);
                QVERIFY2(std::any_of(message.Leaves.begin(), message.Leaves.end(),
                             [&](const CorpusLeaf& leaf) { return leaf.Sha256 == digest && leaf.Length == bytes.size(); }),
                    (message.File + " part " + std::to_string(index)).c_str());
            }
        }
        QVERIFY(saved > 0);
    }

    void aSecondCheckHoldsNothingOfThePreviousListingOnceItListsAgain()
    {
        const std::string third = "Subject: three\r\n\r\n";
        // The second check's first header comes late: events run while the check waits for it.
        std::vector<ScriptStep> lateListing = Listing(1, third);
        // The pause goes after the listing's first step, so the second check waits while events
        // run.
        lateListing.insert(lateListing.begin() + 1, S::Pause(std::chrono::milliseconds(300)));
        ScriptedServer server(Steps({CheckScript({"Subject: one\r\n\r\n", "Subject: two\r\n\r\n"}), {S::Accept()},
            Login(), {S::Expect("STAT"), S::SendLine("+OK 1 " + std::to_string(Pop3Size(third)))}, lateListing,
            Quit()}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Column(4), QStringList({"one", "two"}));
        QCOMPARE(FWindow->CurrentIndex(), 0);
        std::vector<std::weak_ptr<TMessageHeader>> previous;
        for (int row = 0; row < 2; ++row)
            previous.push_back(static_cast<THeaderRow*>(Headlist()->topLevelItem(row))->Header());

        std::optional<bool> goneWhileWaiting;
        QTimer timer;
        // Polls every 10 ms during the second check. Once the global header list is empty, it
        // records once whether every header of the first listing has been freed.
        connect(&timer, &QTimer::timeout, [&] {
            if (goneWhileWaiting || !MessageHeaders().empty())
                return;
            goneWhileWaiting = std::all_of(previous.begin(), previous.end(), [](const auto& header) { return header.expired(); });
        });
        timer.start(10);
        Find("tCheck")->trigger();
        timer.stop();
        QCOMPARE(Column(4), QStringList({"three"}));
        QVERIFY(goneWhileWaiting.has_value());
        QVERIFY(*goneWhileWaiting);
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void singleDeletionAsksForTheShownMessageAndRefusalKeepsItsRow()
    {
        const std::vector<std::string> messages = {"Subject: one\r\n\r\n", "Subject: two\r\n\r\n"};
        ScriptedServer server(Steps({CheckScript(messages),
            LaterSession(2, messages[1], {S::Expect("DELE 2"), S::SendLine("-ERR locked")}), Quit()}));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Column(4), QStringList({"one", "two"}));
        // The shown row is unselected with Ctrl+click and stays the shown one.
        ClickRow(1);
        // A Ctrl+click unselects the shown row, which stays the shown one. The deletion still asks
        // about that message, in the singular, and the server's refusal keeps its row.
        QTest::mouseClick(Headlist()->viewport(), Qt::LeftButton, Qt::ControlModifier, PlaceOfRow(1));
        QVERIFY(!Headlist()->topLevelItem(1)->isSelected());
        QCOMPARE(FWindow->CurrentIndex(), 1);
        FModals->Then([](QWidget* box) { Press(box, QMessageBox::Yes); });
        Find("mmDel")->trigger();
        QCOMPARE(FModals->Seen().at(FModals->Seen().size() - 2).Text, QStringLiteral("Vymazat vybranou zprávu, opravdu?"));
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("locked"));
        QCOMPARE(Column(4), QStringList({"one", "two"}));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void qtsOwnTextsAreInTheUsersLanguage()
    {
        // Skipped when Qt's Czech translation file is missing.
        KV_QREQUIRE(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_cs.qm"),
            "Qt's translations are not installed (qt6-translations-l10n)");
        auto* application = static_cast<TKorvendoApplication*>(QCoreApplication::instance());
        application->LoadQtTranslations(QLocale(QLocale::Czech, QLocale::Czechia));
        // A port that is no number makes the check fail with an error box.
        WriteAccounts("one@example.org\r\nhost\r\nuser\r\npw\r\nnot a port\r\n");
        Start();
        QStringList buttons;
        FModals->Then([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            buttons << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
        });
        SelectAccount(0);
        QTest::keyClick(Poplist(), Qt::Key_Delete);
        // The question is the program's own and stays as it is.
        QCOMPARE(FModals->Seen().back().Text, QStringLiteral("Vymazat účet, opravdu?"));
        FModals->Then([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            buttons << box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Cancel)->click();
        });
        Find("tCheck")->trigger();
        // Translations go back to the C locale before the comparisons, since a failed QCOMPARE
        // returns at once.
        application->LoadQtTranslations(QLocale::c());
        QCOMPARE(FModals->Seen().back().Name, QStringLiteral("ErrorBox"));
        QCOMPARE(buttons, QStringList({"&Ano", "&Ne", "Zrušit"}));
    }

    void viewsOfTensOfThousandsOfLinksAreShown()
    {
        // Marking 20,000 links one by one on the shown document froze the
        // window for minutes; 48,000 in a body for longer.
        const std::string first = "From: ann@example.org\r\nSubject: links\r\nX-Links:"
            + Links(20000, 3, "\r\n ", "a.example") + "\r\n\r\nBody.\r\n";
        const std::string second = "From: bob@example.org\r\nSubject: more\r\n\r\n"
            + Links(48000, 4, "\r\n", "b.example").substr(2) + "\r\n";
        const std::string third = "From: carl@example.org\r\nSubject: third\r\n\r\nx\r\n";
        ScriptedServer server(
            Steps({CheckScript({first, second, third}), LaterSession(2, second, Retrieval(2, second)), Quit()}),
            std::chrono::seconds(60));
        WriteAccountAt(server.Port());
        // If the window freezes for 60 seconds, the deadline ends the program.
        const TDeadline deadline(std::chrono::seconds(60), "Showing views of 20,000 and 48,000 links");
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(FWindow->CurrentIndex(), 0);
        QCOMPARE(Anchors(Memo()->document()).size(), 20000);
        QVERIFY(Anchors(Memo()->document()).contains("http://a.example/19999"));

        // The window takes clicks while it builds a long view; a row shown
        // meanwhile is the one the view ends up showing, and nothing of the
        // view shown before can be clicked in between.
        ClickRow(2);
        // Replaced only if the timer fires while the view for row 0 is being built.
        QString viewWhileBuilding = QStringLiteral("not built in steps");
        QTimer::singleShot(0, FWindow.get(), [&] {
            viewWhileBuilding = Memo()->toPlainText();
            ClickRow(2);
        });
        // The click on row 0 starts the long view. The timer clicks row 2 in the middle of it, and
        // the view being built was empty then.
        ClickRow(0);
        QCOMPARE(viewWhileBuilding, QString());
        QCOMPARE(FWindow->CurrentIndex(), 2);
        QVERIFY(Memo()->toPlainText().contains("Subject: third"));
        QVERIFY(Anchors(Memo()->document()).isEmpty());

        ClickRow(1);
        // The download of row 1 shows all 48,000 links, and the download command is disabled
        // afterwards.
        Find("mmDownload")->trigger();
        QVERIFY(!Find("tDownload")->isEnabled());
        QCOMPARE(Anchors(Memo()->document()).size(), 48000);
        QVERIFY(Anchors(Memo()->document()).contains("http://b.example/47999"));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void attachmentLinesStayOneLineEachAndSaveTheirOwnPart()
    {
        const std::string message = MessageWithHostileNames();
        ScriptedServer server(Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}));
        WriteAccountAt(server.Port());
        Start();
        std::vector<QUrl> handed;
        // Link opens are recorded instead of reaching the desktop.
        SetShellOpener([&handed](const QUrl& link) { handed.push_back(link); });
        SelectAccount(0);
        Find("tCheck")->trigger();
        Find("mmDownload")->trigger();
        QTextDocument* document = Memo()->document();
        QCOMPARE(document->findBlockByNumber(1).text(), QStringLiteral("---Přílohy-------------------------------"));
        const QTextBlock lines[] = {document->findBlockByNumber(3), document->findBlockByNumber(4),
            document->findBlockByNumber(5)};
        // The encoded line feed in the first name shows as a space, so the line stays one line.
        // The name is then repeated in upper case with its type.
        QCOMPARE(lines[0].text(), QStringLiteral("http://localhost/report http://evil.example/report.pdf/ID=1 "
                                                 "REPORT HTTP://EVIL.EXAMPLE/REPORT.PDF (application/pdf)"));
        QVERIFY(lines[1].text().startsWith("http://localhost/real.pdf/ID=2 "));
        QVERIFY(lines[2].text().startsWith("http://localhost/ID=7.pdf/ID=3 "));
        QCOMPARE(document->findBlockByNumber(6).text(), QString());
        QCOMPARE(document->findBlockByNumber(7).text(), QStringLiteral("---Tělo zprávy---------------------------"));
        // The whole section links nowhere but to its own parts: no web link
        // is marked inside it, however the names read.
        QStringList sectionAnchors;
        // Blocks 0 to 6 come before the body title in block 7: the attachments section.
        for (QTextBlock block = document->begin(); block.blockNumber() < 7; block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().charFormat().isAnchor())
                    sectionAnchors << fragment.fragment().charFormat().anchorHref();
        sectionAnchors.removeDuplicates();
        QCOMPARE(sectionAnchors, QStringList({"korvendo-attachment:1", "korvendo-attachment:2", "korvendo-attachment:3"}));
        for (const QTextBlock& line : lines)
            QCOMPARE(line.textList()->format().style(), QTextListFormat::ListDisc);

        TTestFolder target("korvendo-names-");
        const auto save = [&](const QTextBlock& line, int offset, const std::string& file) {
            return SaveFromLine(line, offset, target.Path() / file);
        };
        // The web address inside the first name is part of its attachment line.
        QCOMPARE(save(lines[0], static_cast<int>(lines[0].text().indexOf("evil.example")), "first"), QStringLiteral("report.pdf"));
        QCOMPARE(ReadFile(target.Path() / "first"), std::string("evil"));
        QCOMPARE(save(lines[1], 20, "second"), QStringLiteral("real.pdf"));
        QCOMPARE(ReadFile(target.Path() / "second"), std::string("real"));
        QCOMPARE(save(lines[2], 20, "third"), QStringLiteral("ID=7.pdf"));
        QCOMPARE(ReadFile(target.Path() / "third"), std::string("seven"));
        // No save handed anything to the shell opener.
        QVERIFY(handed.empty());

        // A mail link goes to the desktop without the parameter that would
        // attach a local file.
        ClickView(PositionOf("mailto:") + 3, Qt::LeftButton);
        QCOMPARE(handed.size(), size_t(1));
        QCOMPARE(handed.front().toString(), QStringLiteral("mailto:x@example.org"));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void attachmentNamesShowAndAreProposedFromTheirDeclaredCharsets()
    {
        // A Latin-1 word beside a UTF-8 one that hides a right-to-left
        // override, and a Latin-2 name of the RFC 2231 form.
        const std::string message = Crlf(
            "From: petr@example.org\nTo: alice@example.org\nSubject: names\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n"
            "--XYZ\nContent-Type: text/plain\n\nTwo files.\n"
            "--XYZ\nContent-Type: application/pdf\n"
            "Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?../Lef=E8vre?= =?UTF-8?Q?S=C3=B8rensen=E2=80=AEfdp.sh?=\"\n"
            "Content-Transfer-Encoding: base64\n\nb25l\n"
            "--XYZ\nContent-Type: application/octet-stream; name*=ISO-8859-2'cs'%BElu%BBou%E8k%FD.txt\n"
            "Content-Transfer-Encoding: base64\n\ndHdv\n"
            "--XYZ--\n");
        ScriptedServer server(Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}));
        CheckAndDownloadFirst(server);
        QTextDocument* document = Memo()->document();
        const QTextBlock lines[] = {document->findBlockByNumber(3), document->findBlockByNumber(4)};
        QCOMPARE(lines[0].text(),
            QStringLiteral("http://localhost/../LefèvreSørensenfdp.sh/ID=1 ../LEFèVRESøRENSENFDP.SH (application/pdf)"));
        QVERIFY2(lines[1].text().startsWith(QStringLiteral("http://localhost/žluťoučký.txt/ID=2 žLUťOUčKý.TXT (")),
            qPrintable(lines[1].text()));

        TTestFolder target("korvendo-charsets-");
        // The proposed names keep the decoded letters and drop any leading "../".
        QCOMPARE(SaveFromLine(lines[0], 20, target.Path() / "first"), QStringLiteral("LefèvreSørensenfdp.sh"));
        QCOMPARE(ReadFile(target.Path() / "first"), std::string("one"));
        QCOMPARE(SaveFromLine(lines[1], 20, target.Path() / "second"), QStringLiteral("žluťoučký.txt"));
        QCOMPARE(ReadFile(target.Path() / "second"), std::string("two"));
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void namesOf300BytesAreProposedShortenedAndSaved()
    {
        std::string utf8Name;
        // 148 two-byte sequences plus ".pdf" make 300 bytes, as do 296 'a's plus ".pdf".
        for (int k = 0; k < 148; ++k)
            utf8Name += "\xc4\x8d";
        const std::string names[] = {std::string(296, 'a') + ".pdf", utf8Name + ".pdf"};
        std::string message = Crlf("From: petr@example.org\nTo: alice@example.org\nSubject: names\nMIME-Version: 1.0\n"
                                   "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n--XYZ\nContent-Type: text/plain\n\n"
                                   "Two files.\n");
        for (const std::string& name : names)
            message += Crlf("--XYZ\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"" + name
                + "\"\nContent-Transfer-Encoding: base64\n\nb25l\n");
        message += "--XYZ--\r\n";
        ScriptedServer server(Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}));
        CheckAndDownloadFirst(server);
        TTestFolder target("korvendo-long-names-");
        // The proposals are cut to 251 'a's (255 bytes) and 125 two-byte letters (254 bytes); a
        // 126th letter would make 256 bytes. The cut never splits a letter.
        const QString expected[] = {QString(251, u'a') + ".pdf", QString(125, u'č') + ".pdf"};
        for (int k = 0; k < 2; ++k) {
            QString proposed;
            bool saveEnabled = false;
            FModals->Then([&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
                dialog->setDirectory(QString::fromStdString(target.Path().string()));
                dialog->selectFile(proposed);
                QPushButton* save = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
                saveEnabled = save->isEnabled();
                // A disabled Save button rejects the dialog, and then saveEnabled fails the test.
                if (saveEnabled)
                    save->click();
                else
                    dialog->reject();
            });
            ClickView(Memo()->document()->findBlockByNumber(3 + k).position() + 20, Qt::LeftButton);
            QVERIFY(saveEnabled);
            QCOMPARE(proposed, expected[k]);
            QCOMPARE(ReadFile(target.Path() / proposed.toStdString()), std::string("one"));
        }
        CloseWindow();
        QVERIFY(server.Finish());
    }

    void cellsAreOneShortLineWhateverTheHeaderHolds()
    {
        std::string longSubject;
        // A subject of at least 2 MiB, folded into lines of 76 'x's.
        while (longSubject.size() < 2 * 1024 * 1024)
            longSubject += "\r\n " + std::string(76, 'x');
        const std::string messages[] = {
            "From: ann@example.org\r\nSubject: =?UTF-8?Q?one" + [] {
                std::string feeds;
                for (int k = 0; k < 30; ++k)
                    feeds += "=0A";
                return feeds;
            }() + "two?=\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nx\r\n",
            "From: bob@example.org\r\nSubject: long" + longSubject + "\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\nx\r\n",
            // U+202E before the address would show it reversed.
            "From: \xe2\x80\xae" "evil@example.org\r\nSubject: plain\r\n\r\nx\r\n",
            "From: d@example.org\r\nSubject: =?ISO-8859-1?Q?Lef=E8vre?=\r\n\r\nx\r\n"};
        ScriptedServer server(CheckScript({messages[0], messages[1], messages[2], messages[3]}), std::chrono::seconds(60));
        WriteAccountAt(server.Port());
        const TDeadline deadline(std::chrono::seconds(60), "Listing a subject of 2 MB");
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QVERIFY(server.Finish());
        QCOMPARE(Headlist()->topLevelItemCount(), 4);
        // The list shows each row's cells (their texts are the cells' own
        // rules): every row one line high, the row of the line feeds and the
        // row of the subject of 2 MB among them.
        QVERIFY(Column(4).at(0).startsWith(QStringLiteral("one ")));
        const int lineHeight = Headlist()->fontMetrics().height();
        // Rows 0 to 2 must each be less than two lines high.
        for (int row = 0; row < 3; ++row)
            QVERIFY2(Headlist()->visualItemRect(Headlist()->topLevelItem(row)).height() < 2 * lineHeight,
                qPrintable(QString::number(row)));
        // The column is wide enough for a full date and time.
        const int needed = Headlist()->sizeHintForIndex(Headlist()->model()->index(0, 0)).width();
        QVERIFY2(Headlist()->header()->sectionSize(0) >= needed,
            qPrintable(QStringLiteral("%1 < %2").arg(Headlist()->header()->sectionSize(0)).arg(needed)));
        ClickRow(2);
        // The view starts with the sender's address, without the override character in front.
        QVERIFY(Memo()->toPlainText().startsWith("From: evil@example.org\n"));
    }

    void sortKeepsTheSelectionTheCurrentAndTheShownRowWithTheirMessages()
    {
        std::vector<std::string> messages;
        for (const char* subject : {"e", "c", "a", "d", "b"})
            messages.push_back(std::string("From: ") + subject + "@example.org\r\nSubject: " + subject + "\r\n\r\n");
        ScriptedServer server(CheckScript(messages));
        WriteAccountAt(server.Port());
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QVERIFY(server.Finish());
        QCOMPARE(Column(4), QStringList({"e", "c", "a", "d", "b"}));
        // A click on row 3 ("d"), then a Ctrl+click on row 1 ("c"): both rows are selected and "c"
        // is current.
        ClickRow(3);
        QTest::mouseClick(Headlist()->viewport(), Qt::LeftButton, Qt::ControlModifier, PlaceOfRow(1));
        QCOMPARE(FWindow->CurrentIndex(), 1);

        Headlist()->header()->sectionClicked(4);
        QCOMPARE(Column(4), QStringList({"a", "b", "c", "d", "e"}));
        // Each row's texts are those of its own message.
        QCOMPARE(Column(2), QStringList({"a@example.org", "b@example.org", "c@example.org", "d@example.org", "e@example.org"}));
        // After the subject sort, "c" is at row 2 and still current and shown, and "c" and "d"
        // stay selected.
        QCOMPARE(FWindow->CurrentIndex(), 2);
        QVERIFY(Memo()->toPlainText().contains("Subject: c"));
        QCOMPARE(Headlist()->currentItem(), Headlist()->topLevelItem(2));
        QStringList selected;
        for (const QTreeWidgetItem* row : Headlist()->selectedItems())
            selected << row->text(4);
        selected.sort();
        QCOMPARE(selected, QStringList({"c", "d"}));
    }

    void aLaterSortOrACheckEndsTheMakingOfASort()
    {
        // More rows than one step of a sort's making takes, so that events
        // run while it is made.
        std::vector<std::string> messages;
        // 7919 shares no factor with 4500, so (k * 7919) % 4500 takes each value from 0 to 4499
        // exactly once, in a scrambled order.
        for (int k = 0; k < 4500; ++k) {
            const std::string n = std::to_string((k * 7919) % 4500);
            messages.push_back("From: s" + std::to_string(k) + "@example.org\r\nTo: r" + n + "@example.org\r\nSubject: m" + n
                + "\r\n\r\n");
        }
        const std::vector<std::string> later = {"From: n@example.org\r\nTo: z@example.org\r\nSubject: new\r\n\r\n",
            "From: n@example.org\r\nTo: a@example.org\r\nSubject: newer\r\n\r\n"};
        // A listing of 4,500, then a new connection, then the second check's listing of two.
        ScriptedServer server(Steps({CheckScript(messages), {S::Accept()}, CheckScript(later)}), std::chrono::seconds(120));
        WriteAccountAt(server.Port());
        const TDeadline deadline(std::chrono::seconds(120), "Sorting 4,500 rows");
        Start();
        SelectAccount(0);
        Find("tCheck")->trigger();
        QCOMPARE(Headlist()->topLevelItemCount(), 4500);

        // The sort by sender, clicked while the one by subject is being made,
        // is the one the list ends in.
        // Events run at the first step of the making that comes 30 ms or more
        // after they last ran.
        QTest::qWait(50);
        bool makingSubjects = false;
        bool clickedWhileMaking = false;
        QTimer::singleShot(0, FWindow.get(), [&] {
            clickedWhileMaking = makingSubjects;
            Headlist()->header()->sectionClicked(2);
        });
        makingSubjects = true;
        Headlist()->header()->sectionClicked(4);
        makingSubjects = false;
        QVERIFY(clickedWhileMaking);
        const QStringList senders = Column(2);
        QStringList sorted = senders;
        // Senders sort by their UTF-8 bytes.
        std::sort(sorted.begin(), sorted.end(), [](const QString& first, const QString& second) {
            return first.toUtf8() < second.toUtf8();
        });
        QCOMPARE(senders, sorted);

        // A check started while a sort is being made replaces the list; the
        // sort leaves it as the check made it, and keeps no order of the
        // rows that were.
        QTest::qWait(50);
        bool checkedWhileMaking = false;
        QTimer::singleShot(0, FWindow.get(), [&] {
            // The list still holds 4,500 rows when the timer starts the check inside the recipient
            // sort.
            checkedWhileMaking = Headlist()->topLevelItemCount() == 4500;
            Find("tCheck")->trigger();
        });
        Headlist()->header()->sectionClicked(3);
        QVERIFY(checkedWhileMaking);
        QCOMPARE(Column(4), QStringList({"new", "newer"}));
        QCOMPARE(FWindow->CurrentIndex(), 0);
        // The old sort left no order on the new rows. Clicking the recipient column now sorts
        // them, a before z.
        Headlist()->header()->sectionClicked(3);
        QCOMPARE(Column(3), QStringList({"a@example.org", "z@example.org"}));
        QVERIFY(server.Finish());
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before the test object and qExec.
    TKorvendoApplication application(argc, argv);
    TMainWindowTest test;
    const int failures = QTest::qExec(&test, argc, argv);
    // No failures with at least one skip give 77. One failure and one skip give 1, since a failure
    // wins.
    return failures == 0 && gSkipped ? 77 : failures;
}

#include "fmMain_qtest.moc"
