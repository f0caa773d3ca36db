/*
 * Drives the main window TForm1 and the about box TAboutForm through Qt Test, as a user would.
 * init gives each test a fresh temporary folder, form and about box, and cleanup releases them.
 * Modal dialogs and message boxes go through WhenShown: an action opens the modal widget, a
 * handler answers it, and the widget that was shown comes back for comparison. The tests check
 * labels, tab order, dialog setup, how choosing a source fills the target field, the messages
 * after a conversion, and the about box's links.
 */
#include "Quillmar1.h"
#include "Quillmarabout.h"

#include "ModalDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {

// What a message box showed: its title, text and icon.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs action, which is to show a message box, and closes the box.
BoxSeen CatchBox(const std::function<void()>& action, const std::source_location where = std::source_location::current())
{
    // Starts with a "(no box)" title, so a test that expects a box fails with that text when none
    // appeared; the caller's location is passed on so failures point at the test.
    BoxSeen seen{QStringLiteral("(no box)"), {}, QMessageBox::NoIcon};
    WhenShown<QMessageBox>(
        action, [&](QMessageBox* box) { seen = {box->windowTitle(), box->text(), box->icon()}; }, where);
    return seen;
}

// Types the path into the dialog's file name box, as a user would, and confirms.
void Choose(QFileDialog* dialog, const QString& path)
{
    // fileNameEdit is the object name of the name box in Qt's own non-native file dialog; QVERIFY
    // returns early if the box isn't found.
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameBox);
    nameBox->setText(path);
    // accept is virtual, so calling it through the QDialog base still runs the file dialog's own
    // accept, which takes the typed name.
    static_cast<QDialog*>(dialog)->accept();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, so a missing target fails a contains check
    // instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Records a failure for the calling test when the file can't be created.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Receives the links that the about box hands to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    // Registered by its slot name "open" with QDesktopServices, which calls it with each URL it
    // would open.
    void open(const QUrl& url) { urls << url; }
};

class QuillmarWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void init()
    {
        // Each test starts with a new folder, form and about box, so no field text or dialog state
        // carries over.
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        form = std::make_unique<TForm1>();
        about = std::make_unique<TAboutForm>();
        // The form is given the about box that BitBtn3 opens in aboutBoxIsTheSameEachTime.
        form->SetAboutForm(*about);
        form->show();
    }

    void cleanup()
    {
        // The form goes first, because it was handed a reference to the about box.
        form.reset();
        about.reset();
        folder.reset();
    }

    void startsWithEmptyPathsAndDelphi()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quillmar"));
        QCOMPARE(form->Label1->text(), QStringLiteral("Co konvertovat"));
        QCOMPARE(form->Label2->text(), QString::fromUtf8("Výsledný soubor"));
        QCOMPARE(form->Label3->text(), QString::fromUtf8("Styl zvýraznění"));
        QVERIFY(form->editPASsoubor->text().isEmpty());
        QVERIFY(form->editHTMLsoubor->text().isEmpty());
        QCOMPARE(form->comboStyl->count(), 2);
        QCOMPARE(form->comboStyl->itemText(0), QStringLiteral("Turbo Pascal"));
        QCOMPARE(form->comboStyl->itemText(1), QStringLiteral("Delphi"));
        QCOMPARE(form->comboStyl->currentIndex(), 1);
        QVERIFY(!form->comboStyl->isEditable());
        QCOMPARE(form->BitBtn1->text(), QStringLiteral("Konvertovat"));
        QCOMPARE(form->BitBtn3->text(), QStringLiteral("Informace"));
        QCOMPARE(form->BitBtn2->text(), QStringLiteral("Konec"));
        // As the default button it converts on Return in a line edit, which
        // convertingWritesTheFileAndSaysSo uses.
        QVERIFY(form->BitBtn1->isDefault());
    }

    void tabOrder()
    {
        const QList<QWidget*> expected = {form->editHTMLsoubor, form->comboStyl, form->BitBtn1, form->BitBtn2,
            form->BitBtn3, form->editPASsoubor};
        QList<QWidget*> order;
        QWidget* widget = form->editPASsoubor;
        // Starting after editPASsoubor, the walk follows the focus chain and keeps only this
        // window's widgets that take Tab focus, until it has six; editPASsoubor comes last once
        // the chain wraps round.
        while (order.size() < expected.size()) {
            widget = widget->nextInFocusChain();
            if (widget->window() == form.get() && (widget->focusPolicy() & Qt::TabFocus))
                order << widget;
        }
        QCOMPARE(order, expected);
        // The browse button is left out of tabbing.
        QCOMPARE(form->buttonDialogOtevrit->focusPolicy(), Qt::NoFocus);
    }

    void dialogsCarryTheirTitlesAndFilters()
    {
        QCOMPARE(form->OpenDialog->windowTitle(), QString::fromUtf8("Vyberte soubor, který chcete zkonvertovat"));
        QCOMPARE(form->OpenDialog->nameFilters().size(), 5);
        QCOMPARE(form->OpenDialog->nameFilters().first(),
            QStringLiteral("Pascal nebo Delphi soubory (*.pas *.inc *.bak)"));
        QCOMPARE(form->OpenDialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(form->SaveDialog->windowTitle(), QString::fromUtf8("Napište jméno výsledného HTML souboru"));
        QCOMPARE(form->SaveDialog->nameFilters().first(), QStringLiteral("HTML soubory (*.html *.htm)"));
        QCOMPARE(form->SaveDialog->acceptMode(), QFileDialog::AcceptSave);
        // Confirmation before overwriting stays on.
        QVERIFY(!form->SaveDialog->testOption(QFileDialog::DontConfirmOverwrite));
    }

    void choosingASourceFillsAnEmptyTargetOnly()
    {
        const QString first = folder->filePath(QStringLiteral("first.pas"));
        const QString second = folder->filePath(QStringLiteral("second.pas"));
        WriteAll(first, "begin end.\n");
        WriteAll(second, "begin end.\n");
        // choose opens the source dialog through its button, types the path, and returns the
        // widget that was shown.
        const auto choose = [&](const QString& path) {
            return WhenShown<QWidget>([&] { form->VybratSoubor(form->buttonDialogOtevrit); },
                [&](QWidget*) { Choose(form->OpenDialog, path); });
        };
        QCOMPARE(choose(first), static_cast<QWidget*>(form->OpenDialog));
        QCOMPARE(form->editPASsoubor->text(), first);
        QCOMPARE(form->editHTMLsoubor->text(), folder->filePath(QStringLiteral("first.html")));
        QCOMPARE(choose(second), static_cast<QWidget*>(form->OpenDialog));
        QCOMPARE(form->editPASsoubor->text(), second);
        // The target is filled only while it is empty, so the second choice leaves first.html in
        // place.
        QCOMPARE(form->editHTMLsoubor->text(), folder->filePath(QStringLiteral("first.html")));

        // Cancelling the dialog leaves the source field as it was.
        QCOMPARE(WhenShown<QWidget>([&] { form->VybratSoubor(form->buttonDialogOtevrit); },
                     [&](QWidget*) { form->OpenDialog->reject(); }),
            static_cast<QWidget*>(form->OpenDialog));
        QCOMPARE(form->editPASsoubor->text(), second);
    }

    void choosingATargetSetsIt()
    {
        const QString target = folder->filePath(QStringLiteral("chosen.html"));
        QCOMPARE(WhenShown<QWidget>([&] { form->VybratSoubor(form->buttonDialogUlozit); },
                     [&](QWidget*) { Choose(form->SaveDialog, target); }),
            static_cast<QWidget*>(form->SaveDialog));
        QCOMPARE(form->editHTMLsoubor->text(), target);
        // Choosing a target leaves the source field alone.
        QVERIFY(form->editPASsoubor->text().isEmpty());
    }

    void convertingWritesTheFileAndSaysSo()
    {
        const QString source = folder->filePath(QStringLiteral("unit.pas"));
        WriteAll(source, "begin { x } end.\n");
        form->editPASsoubor->setText(source);
        // With the target field empty, converting fills it from the source name.
        const BoxSeen box = CatchBox([&] { form->BitBtn1->click(); });
        QCOMPARE(box.title, QStringLiteral("Quillmar"));
        QCOMPARE(box.text, QString::fromUtf8("Soubor byl úzpěšně zkonvertován."));
        const QString target = folder->filePath(QStringLiteral("unit.html"));
        QCOMPARE(form->editHTMLsoubor->text(), target);
        QVERIFY(ReadAll(target).contains("\r\n<b>begin</b> <font color=\"gray\"><i>{ x }</i></font> <b>end</b>.\r\n"));

        form->comboStyl->setCurrentIndex(0);
        // Return in the source field triggers the default button; with index 0 the existing target
        // is overwritten without a question and now has the blue body.
        QCOMPARE(CatchBox([&] { QTest::keyClick(form->editPASsoubor, Qt::Key_Return); }).text, box.text);
        QVERIFY(ReadAll(target).contains("<BODY bgcolor=\"blue\">"));
    }

    void missingSourceShowsTheError()
    {
        form->editPASsoubor->setText(folder->filePath(QStringLiteral("missing.pas")));
        const BoxSeen box = CatchBox([&] { form->BitBtn1->click(); });
        QCOMPARE(box.title, QStringLiteral("Quillmar"));
        QCOMPARE(box.text, QStringLiteral("File not found"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The target field is filled even though the conversion fails, but no file is made, and
        // the form stays open.
        QCOMPARE(form->editHTMLsoubor->text(), folder->filePath(QStringLiteral("missing.html")));
        QVERIFY(!QFile::exists(folder->filePath(QStringLiteral("missing.html"))));
        QVERIFY(form->isVisible());
    }

    void sourceIsNeverItsOwnTarget()
    {
        const QString source = folder->filePath(QStringLiteral("page.html"));
        WriteAll(source, "begin end.\n");
        form->editPASsoubor->setText(source);
        // A .html source names itself as target, and the conversion is refused without touching
        // the file.
        QCOMPARE(CatchBox([&] { form->BitBtn1->click(); }).text, QStringLiteral("File access denied"));
        QCOMPARE(form->editHTMLsoubor->text(), source);
        QCOMPARE(ReadAll(source), QByteArray("begin end.\n"));
    }

    void emptySourceDoesNothing()
    {
        // With an empty source field nothing happens: no target name and no box.
        form->Konvertovat();
        QVERIFY(form->editHTMLsoubor->text().isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aboutBoxIsTheSameEachTime()
    {
        // Shown twice, the same about object appears each time, and its OK button accepts it.
        for (int time = 0; time < 2; ++time) {
            QWidget* shown = WhenShown<QWidget>([&] { form->BitBtn3->click(); }, [&](QWidget*) { about->buttonOK->click(); });
            QCOMPARE(shown, static_cast<QWidget*>(about.get()));
            QCOMPARE(about->result(), int(QDialog::Accepted));
        }
        QCOMPARE(about->windowTitle(), QStringLiteral("Quillmar"));
        QCOMPARE(about->labelNazevProgramu->text(), QStringLiteral("Quillmar"));
        QCOMPARE(about->labelVerze1->text(), QStringLiteral("1.0"));
        QCOMPARE(about->labelDokoncenoPriv->text(), QStringLiteral("12. 12. 2002"));
    }

    void aboutLinksGoToTheDesktop()
    {
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QTest::mouseClick(about->labelEmailPriv, Qt::LeftButton);
        QTest::mouseClick(about->labelWwwPriv, Qt::LeftButton);
        // The handlers are removed before any check, so a failing check can't leave them
        // registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls[0], QUrl(QStringLiteral("mailto:") + about->labelEmailPriv->text()));
        // The web link is checked by its host only.
        QCOMPARE(catcher.urls[1].host(), about->labelWwwPriv->text());
    }

    void konecClosesTheWindow()
    {
        form->BitBtn2->click();
        QVERIFY(!form->isVisible());
    }

private:
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TAboutForm> about;
};

// QTEST_MAIN supplies main with an application object; the moc include is needed because this file
// declares Q_OBJECT classes.
QTEST_MAIN(QuillmarWindowsTest)
#include "Quillmar_windows_qtest.moc"
