/*
 * Builds the main window with fixed positions and sizes, and carries out its three actions. The
 * two edit boxes hold the source and target paths. Choosing a source in the open dialog also fills
 * an empty target with the name that HtmlFileName derives, and Konvertovat does the same before
 * calling ConvertFile with the style picked in the list. Every click handler except Konec runs
 * inside Guarded, so a std::exception from a conversion ends in an error box and does not escape
 * into the event loop. Paths go to the converter as the bytes that QFile::encodeName gives and
 * come back through decodeName.
 */
#include "Quillmar1.h"

#include "FormFont.h"
#include "Konverze.h"
#include "Quillmarabout.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

// Gives the bytes that QFile would use for this name on the file system, so ConvertFile opens the
// same file the dialog showed.
std::string FileNameBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString HtmlFileNameOf(const QString& path)
{
    // The extension is swapped on the encoded bytes and then decoded back, so "dir/a.pas" becomes
    // "dir/a.html": the last "/" is at 3, the name starts at 4, and the dot at 5 ends the stem.
    return QFile::decodeName(QByteArray::fromStdString(HtmlFileName(FileNameBytes(path))));
}

QLabel* PlaceLabel(const char* utf8Text, QWidget* parent, int left, int top)
{
    auto* label = new QLabel(QString::fromUtf8(utf8Text), parent);
    label->move(left, top);
    // The label is sized to its text in the font it has now, so the window font has to be set
    // before any label is placed.
    label->adjustSize();
    return label;
}

QToolButton* SpeedButton(QWidget* parent, QStyle::StandardPixmap picture, int left, int top)
{
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setAutoRaise(true);
    // With no focus, the speed buttons are left out of Tab and Enter handling, but they still
    // react to the mouse.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, top, 23, 22);
    return button;
}

QPushButton* PictureButton(QWidget* parent, const char* utf8Text, QStyle::StandardPixmap picture, QRect bounds)
{
    auto* button = new QPushButton(parent->style()->standardIcon(picture), QString::fromUtf8(utf8Text), parent);
    button->setGeometry(bounds);
    // Enter presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    return button;
}

} // namespace

void SetUpApplication(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmar"));
    // This icon is used by every window that sets none of its own.
    application.setWindowIcon(ProgramIcon());
}

void ShowException(QWidget* parent, const std::exception& error)
{
    // The exception's text is decoded as local 8-bit bytes.
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), QString::fromLocal8Bit(error.what()));
}

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Quillmar"));
    setWindowIcon(ProgramIcon());
    // The labels end where the boxes begin, at 88.
    setFont(FittingFont(font(), {{QString::fromUtf8("Co konvertovat"), 78}, {QString::fromUtf8("Výsledný soubor"), 78},
                                    {QString::fromUtf8("Styl zvýraznění"), 78}}));
    move(242, 115);
    resize(351, 119);

    // The labels are created only after setFont, so that PlaceLabel's adjustSize measures them in
    // the fitted font.
    Label1 = PlaceLabel("Co konvertovat", this, 8, 12);
    editPASsoubor = new QLineEdit(this);
    editPASsoubor->setGeometry(88, 8, 209, 21);
    buttonDialogOtevrit = SpeedButton(this, QStyle::SP_DialogOpenButton, 304, 8);

    Label2 = PlaceLabel("Výsledný soubor", this, 8, 36);
    editHTMLsoubor = new QLineEdit(this);
    editHTMLsoubor->setGeometry(88, 32, 209, 21);
    buttonDialogUlozit = SpeedButton(this, QStyle::SP_DialogSaveButton, 304, 32);

    Label3 = PlaceLabel("Styl zvýraznění", this, 7, 60);
    comboStyl = new QComboBox(this);
    comboStyl->setEditable(false);
    comboStyl->addItems({QStringLiteral("Turbo Pascal"), QStringLiteral("Delphi")});
    // Index 1 selects Delphi, because StylPodleIndexu maps 0 to Turbo Pascal and every other index
    // to Delphi.
    comboStyl->setCurrentIndex(1);
    comboStyl->setGeometry(88, 56, 209, 21);

    BitBtn1 = PictureButton(this, "Konvertovat", QStyle::SP_DialogApplyButton, {72, 88, 91, 25});
    // The default button is the one that keyPressEvent clicks when Enter reaches the window.
    BitBtn1->setDefault(true);
    BitBtn3 = PictureButton(this, "Informace", QStyle::SP_MessageBoxInformation, {176, 88, 81, 25});
    BitBtn2 = PictureButton(this, "Konec", QStyle::SP_DialogCloseButton, {264, 88, 75, 25});

    // Tab goes from Konvertovat to Konec and then to Informace, which is not their left-to-right
    // order on screen.
    setTabOrder(editPASsoubor, editHTMLsoubor);
    setTabOrder(editHTMLsoubor, comboStyl);
    setTabOrder(comboStyl, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);

    OpenDialog = new QFileDialog(this, QString::fromUtf8("Vyberte soubor, který chcete zkonvertovat"));
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    // "*" rather than "*.*": here a name need not have a dot to be a file.
    OpenDialog->setNameFilters({QString::fromUtf8("Pascal nebo Delphi soubory (*.pas *.inc *.bak)"),
        QString::fromUtf8("Pouze PAS soubory (*.pas)"), QString::fromUtf8("Pouze include soubory (*.inc)"),
        QString::fromUtf8("Pouze záložní soubory (*.bak)"), QString::fromUtf8("Všechny soubory (*)")});
    OpenDialog->setDefaultSuffix(QStringLiteral("pas"));
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog);

    SaveDialog = new QFileDialog(this, QString::fromUtf8("Napište jméno výsledného HTML souboru"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters(
        {QString::fromUtf8("HTML soubory (*.html *.htm)"), QString::fromUtf8("Všechny soubory (*)")});
    SaveDialog->setDefaultSuffix(QStringLiteral("html"));
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);

    // VybratSoubor tells the two dialogs apart by the button pointer passed to it here.
    connect(buttonDialogOtevrit, &QToolButton::clicked, this, [this] { Guarded([this] { VybratSoubor(buttonDialogOtevrit); }); });
    connect(buttonDialogUlozit, &QToolButton::clicked, this, [this] { Guarded([this] { VybratSoubor(buttonDialogUlozit); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { Konvertovat(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guarded([this] { Informace(); }); });
    // Konec closes the window directly without Guarded, and closing the last window ends
    // QApplication::exec in main.
    connect(BitBtn2, &QPushButton::clicked, this, &QWidget::close);
}

// Only std::exception is caught; any other thrown type leaves the handler.
template <typename Handler> void TForm1::Guarded(Handler handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(this, error);
    }
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that keypad Enter counts as well, while Enter with Shift,
    // Ctrl or Alt goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // click() emits clicked, so the conversion still runs through Guarded.
        BitBtn1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::Konvertovat()
{
    const QString source = editPASsoubor->text();
    // With no source nothing happens and no message is shown.
    if (source.isEmpty())
        return;
    // The derived target is written into the edit box so the user can see which file was written.
    if (editHTMLsoubor->text().isEmpty())
        editHTMLsoubor->setText(HtmlFileNameOf(source));
    // When ConvertFile throws, Guarded shows the error, so the success box below is reached only
    // after a completed conversion.
    ConvertFile(FileNameBytes(source), FileNameBytes(editHTMLsoubor->text()), StylPodleIndexu(comboStyl->currentIndex()));
    QMessageBox message(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
        QString::fromUtf8("Soubor byl úzpěšně zkonvertován."), QMessageBox::Ok, this);
    message.exec();
}

void TForm1::VybratSoubor(QObject* Sender)
{
    if (Sender == buttonDialogOtevrit) {
        if (OpenDialog->exec() != QDialog::Accepted)
            return;
        // value(0) gives an empty string if the dialog returned no file.
        const QString source = OpenDialog->selectedFiles().value(0);
        editPASsoubor->setText(source);
        // A target that is already filled in is kept, so picking another source does not change
        // it.
        if (editHTMLsoubor->text().isEmpty())
            editHTMLsoubor->setText(HtmlFileNameOf(source));
    } else {
        if (SaveDialog->exec() != QDialog::Accepted)
            return;
        editHTMLsoubor->setText(SaveDialog->selectedFiles().value(0));
    }
}

void TForm1::Informace()
{
    // Until SetAboutForm has been called, Informace does nothing.
    if (FAboutForm)
        FAboutForm->exec();
}
