/*
 * Builds the account dialog at fixed positions, refuses OK until the address is given and every
 * field can be stored, fills the user name and server from the address when the address field
 * loses focus, and sends plain F1 to an application-wide help handler. EditAccount loads a
 * TPOP3Rec into the fields through DisplayText and runs the dialog modally. On acceptance it
 * writes each text back through EditedBytes and the port through PortValue. Each dialog copies the
 * shared help handler when it is built, so SetApplicationHelp must run before a dialog is created
 * for F1 to reach the handler there.
 */
#include "fmEdit.h"

#include "AccountImage.h"
#include "AccountsFile.h"
#include "DialogOwner.h"
#include "DisplayText.h"

#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <utility>

namespace {

// The dialog's texts.
namespace Text {
const QString DesignedCaption = QString::fromUtf8("e-Mail účet");
const QString Page = QStringLiteral("General");
const QString Title = QString::fromUtf8("e-Mail účet vlastnosti");
const QString Address = QStringLiteral("e-Mail adresa:");
const QString User = QString::fromUtf8("Uživatelské jméno:");
const QString Password = QStringLiteral("Heslo:");
const QString Host = QStringLiteral("POP3 server:");
const QString Port = QStringLiteral("Port");
const QString HelpHint = QStringLiteral("F1 - pomoc");
const QString Ok = QStringLiteral("OK");
const QString Cancel = QStringLiteral("Cancel");
// %1 is the field's caption.
const QString FieldCannotBeStored = QStringLiteral("„%1“ nemůže obsahovat konec řádku, znak NUL ani Ctrl+Z: soubor "
                                                   "účtů ukládá každou hodnotu na samostatný řádek.");
} // namespace Text

THelpHandler& HelpHandlerOfApplication()
{
    // A function-local static is created on first use, so SetApplicationHelp and ApplicationHelp
    // reach the same handler whatever the order in which statics start.
    static THelpHandler handler;
    return handler;
}

QFrame* HorizontalLine(QWidget* parent, int top)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(8, top, 336, 2);
    return line;
}

// The caption label of a field, ending where the field begins.
QLabel* FieldLabel(const QString& caption, QWidget* parent, int top)
{
    auto* label = new QLabel(caption, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Labels span x 8 to 128 and every field starts at x 136, leaving an 8-pixel gap between
    // caption and field.
    label->setGeometry(8, top, 120, 21);
    return label;
}

QLineEdit* Field(QWidget* parent, int top, int width)
{
    auto* field = new QLineEdit(parent);
    // A width of 208 from x 136 ends at 344, the right edge of the bevels (8 + 336).
    field->setGeometry(136, top, width, 21);
    return field;
}

} // namespace

void SetApplicationHelp(THelpHandler handler)
{
    HelpHandlerOfApplication() = std::move(handler);
}

const THelpHandler& ApplicationHelp()
{
    return HelpHandlerOfApplication();
}

Tfedit::Tfedit(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fedit"));
    setWindowTitle(Text::DesignedCaption);
    setFixedSize(358, 398);

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(0, 0, 358, 361);
    TabSheet1 = Named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, Text::Page);

    Image1 = Named(new QLabel(TabSheet1), "Image1");
    Image1->setPixmap(DrawAccountImage(QColor(0, 0, 128), QColor(255, 255, 224)));
    Image1->setGeometry(8, 8, 32, 32);
    Label6 = Named(new QLabel(Text::Title, TabSheet1), "Label6");
    QFont titleFont = Label6->font();
    titleFont.setBold(true);
    Label6->setFont(titleFont);
    Label6->setGeometry(52, 14, 284, 21);
    Bevel1 = Named(HorizontalLine(TabSheet1, 50), "Bevel1");

    Label1 = Named(FieldLabel(Text::Address, TabSheet1, 68), "Label1");
    eAddress = Named(Field(TabSheet1, 68, 208), "eAddress");
    QFont addressFont = eAddress->font();
    addressFont.setBold(true);
    eAddress->setFont(addressFont);
    // The dialog's eventFilter watches this field for focus loss, which is when eAddressExit fills
    // the user and server.
    eAddress->installEventFilter(this);
    Bevel2 = Named(HorizontalLine(TabSheet1, 106), "Bevel2");

    Label2 = Named(FieldLabel(Text::User, TabSheet1, 124), "Label2");
    eUser = Named(Field(TabSheet1, 124, 208), "eUser");
    Label3 = Named(FieldLabel(Text::Password, TabSheet1, 156), "Label3");
    ePassw = Named(Field(TabSheet1, 156, 208), "ePassw");
    ePassw->setEchoMode(QLineEdit::Password);
    ePassw->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*" for each character
    Bevel3 = Named(HorizontalLine(TabSheet1, 194), "Bevel3");

    Label4 = Named(FieldLabel(Text::Host, TabSheet1, 212), "Label4");
    eHost = Named(Field(TabSheet1, 212, 208), "eHost");
    Label5 = Named(FieldLabel(Text::Port, TabSheet1, 244), "Label5");
    ePort = Named(Field(TabSheet1, 244, 80), "ePort");

    Label7 = Named(new QLabel(Text::HelpHint, this), "Label7");
    Label7->setGeometry(8, 368, 100, 25);
    Button1 = Named(new QPushButton(Text::Ok, this), "Button1");
    Button1->setGeometry(194, 368, 75, 25);
    Button1->setDefault(true);
    Button2 = Named(new QPushButton(Text::Cancel, this), "Button2");
    Button2->setGeometry(277, 368, 75, 25);

    // Tab moves through the fields from top to bottom, then to OK and Cancel.
    setTabOrder(eAddress, eUser);
    setTabOrder(eUser, ePassw);
    setTabOrder(ePassw, eHost);
    setTabOrder(eHost, ePort);
    setTabOrder(ePort, Button1);
    setTabOrder(Button1, Button2);
    eAddress->setFocus();

    connect(Button1, &QPushButton::clicked, this, &Tfedit::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // The handler is copied here, so a later SetApplicationHelp does not reach a dialog that is
    // already built.
    FormCreate();
}

void Tfedit::FormCreate()
{
    HelpHandler = ApplicationHelp();
}

void Tfedit::Button1Click()
{
    // With an empty address, OK leaves the dialog open and shows no message.
    if (eAddress->text().isEmpty())
        return;
    // Each field is paired with its label, so the warning names the field by the caption the user
    // sees.
    const std::pair<QLabel*, QLineEdit*> fields[] = {
        {Label1, eAddress}, {Label2, eUser}, {Label3, ePassw}, {Label4, eHost}, {Label5, ePort}};
    for (const auto& [caption, field] : fields) {
        if (!IsValidAccountField(field->text().toStdString())) {
            RefuseField(caption->text(), field);
            return;
        }
    }
    accept();
}

void Tfedit::RefuseField(QString caption, QLineEdit* field)
{
    // Only one trailing colon is cut: "Heslo:" becomes "Heslo", while "Port", which has none,
    // stays as it is.
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    QMessageBox::warning(this, windowTitle(), Text::FieldCannotBeStored.arg(caption));
    field->setFocus();
}

void Tfedit::eAddressExit()
{
    const QString address = eAddress->text();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // indexOf gives -1 when there is no '@', and 0 when the address starts with one; in both cases
    // there is no user part, so nothing is filled.
    if (at <= 0)
        return;
    if (eUser->text().isEmpty())
        eUser->setText(address.left(at));
    if (eHost->text().isEmpty())
        eHost->setText(address.mid(at + 1));
}

int32_t Tfedit::PortValue() const
{
    bool isNumber = false;
    // "110" gives 110. An empty text, "abc", or a number beyond int's range fails to convert, and
    // the port becomes 0.
    const int32_t port = ePort->text().toInt(&isNumber, 10);
    return isNumber ? port : 0;
}

bool Tfedit::eventFilter(QObject* watched, QEvent* event)
{
    // Only a move to another control of the dialog leaves the address;
    // another window taking the focus, or a context menu, does not.
    if (watched == eAddress && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            eAddressExit();
    }
    return QDialog::eventFilter(watched, event);
}

void Tfedit::keyPressEvent(QKeyEvent* event)
{
    // Only F1 with no modifier opens the help; Shift+F1 and other keys go on to QDialog. F1 is
    // consumed even when no handler is set.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (HelpHandler)
            HelpHandler(HelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}

int EditAccount(TPOP3Rec& account, const QString& caption)
{
    // The unique_ptr deletes the dialog when EditAccount returns, after exec and the copying back
    // have finished.
    const auto dialog = std::make_unique<Tfedit>(DialogOwner());
    dialog->setWindowTitle(caption);
    // Shown as the accounts list shows them; what the user leaves as it was
    // keeps its bytes.
    const std::pair<QLineEdit*, std::string*> fields[] = {{dialog->eAddress, &account.Address},
        {dialog->eHost, &account.Host}, {dialog->eUser, &account.User}, {dialog->ePassw, &account.Password}};
    for (const auto& [edit, value] : fields)
        edit->setText(DisplayText(*value));
    // The port is shown in decimal, which is the base PortValue reads back.
    dialog->ePort->setText(QString::number(account.Port));
    const int result = dialog->exec();
    if (result == QDialog::Accepted) {
        // Fields are copied back only on Accepted, so Cancel or closing the window leaves the
        // account as it was.
        for (const auto& [edit, value] : fields)
            *value = EditedBytes(*value, edit->text());
        // A port text that is not a number is stored as 0, not as the port the account had before.
        account.Port = dialog->PortValue();
    }
    return result;
}
