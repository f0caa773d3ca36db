#include "fmAbout.h"

#include "DialogOwner.h"
#include "ShellLink.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// The box's texts.
namespace Text {
const QString Caption = QStringLiteral("O programu...");
const QString Product = QStringLiteral("Tresavio");
const QString Comments = QString::fromUtf8("Verze 8.21 CZ\n"
                                           "Kontrola a zpráv na POP3 serveru s možností vymazat \n"
                                           "zprávu přímo na serveru, bez nutnosti stahování. Dále\n"
                                           "umožňuje  bezpečné  stažení příloh  tím,  že  žádnou z\n"
                                           "nich se nepokouší spustit.");
const QString Copyright = QString::fromUtf8("© 2002 Autor Korvenda");
const QString WebPage = QStringLiteral("http://www.example.org/");
const QString EMail = QStringLiteral("korvendo@example.org");
const QString Ok = QStringLiteral("OK");
} // namespace Text

// The picture of the program: a letter with a tick.
QPixmap ProgramPicture()
{
    // A dark blue ground, a white envelope whose flap is the polyline, and a thick green tick over
    // its lower right corner; the .5 coordinates put the 1-pixel outlines on whole pixels.
    QPixmap picture(32, 32);
    picture.fill(QColor(0, 0, 128));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(3.5, 8.5, 25, 16));
    painter.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(16, 18), QPointF(28.5, 8.5)}));
    painter.setPen(QPen(QColor(0, 160, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(17, 24), QPointF(21, 28), QPointF(29, 18)}));
    return picture;
}

QFont PanelFont(const QFont& base, int pixels, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* PlacedLabel(const QString& text, QWidget* parent, int left, int top, const QFont& font)
{
    // adjustSize runs after the font is set, so the size fits the text in that font; an empty text
    // is fitted as empty.
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->move(left, top);
    label->adjustSize();
    return label;
}

void MakeLink(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    // The underlined font changes the size the text needs.
    label->adjustSize();
    label->setCursor(Qt::PointingHandCursor);
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(Text::Caption);
    setFixedSize(371, 252);

    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setGeometry(8, 8, 358, 209);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont panelFont(QStringLiteral("Times New Roman"));
    panelFont.setStyleHint(QFont::Serif);
    Panel1->setFont(panelFont);

    ProgramIcon = Named(new QLabel(Panel1), "ProgramIcon");
    ProgramIcon->setGeometry(8, 8, 32, 32);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ProgramPicture());

    // Made with no text; FormCreate sets the name and fits the label to it.
    ProductName = Named(PlacedLabel(QString(), Panel1, 56, 8, PanelFont(panelFont, 21, true)), "ProductName");

    Panel2 = Named(new QFrame(Panel1), "Panel2");
    // A one-pixel-high box frame shows as a rule under the name.
    Panel2->setGeometry(48, 32, 300, 1);
    Panel2->setFrameStyle(QFrame::Box | QFrame::Plain);

    Comments = Named(new QLabel(Panel1), "Comments");
    Comments->setFont(PanelFont(panelFont, 13, false));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setGeometry(48, 46, 297, 77);
    Comments->setText(Text::Comments);

    const QFont boldFont = PanelFont(panelFont, 13, true);
    Copyright = Named(PlacedLabel(Text::Copyright, Panel1, 144, 142, boldFont), "Copyright");
    www = Named(PlacedLabel(Text::WebPage, Panel1, 144, 160, boldFont), "www");
    eml = Named(PlacedLabel(Text::EMail, Panel1, 144, 176, boldFont), "eml");
    // A QLabel has no click signal, so the dialog watches these labels.
    for (QLabel* link : {www, eml}) {
        MakeLink(link);
        link->installEventFilter(this);
    }

    OKButton = Named(new QPushButton(Text::Ok, this), "OKButton");
    OKButton->setGeometry(271, 224, 75, 25);
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TAboutBox::FormCreate()
{
    ProductName->setText(Text::Product);
    ProductName->adjustSize();
}

void TAboutBox::wwwClick()
{
    OpenInShell(www->text().toStdString());
}

void TAboutBox::emlClick()
{
    // The label shows a bare address; without the scheme IsShellLink would refuse it.
    OpenInShell("mailto:" + eml->text().toStdString());
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == www || watched == eml) && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* link = static_cast<QLabel*>(watched);
        // Only a left release still over the label counts, so pressing on a link and moving off it
        // opens nothing.
        if (mouse->button() == Qt::LeftButton && link->rect().contains(mouse->position().toPoint())) {
            if (link == www)
                wwwClick();
            else
                emlClick();
        }
    }
    // The event goes on to the base filter on every path, so the labels still get it.
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // OK is also the cancel button: Escape closes the box as OK does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The click ends exec with Accepted, where QDialog's own Escape would reject.
        OKButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

int ShowAbout()
{
    auto* box = new TAboutBox(DialogOwner());
    // The box deletes itself once closed, so nothing may use it after exec returns.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box->exec();
}
