/*
 * Draws the program icon at run time and builds the about box with fixed positions, where two
 * labels act as links. A TLinkLabel emits clicked when the left button is released over it. The
 * constructor connects each link to PrejdiNaEmailNeboWww with the label itself as Sender, and that
 * method adds "mailto:" to the e-mail text only and passes the result to the desktop's URL
 * handler. OK accepts the dialog, which ends its exec.
 */
#include "Quillmarabout.h"

#include "FormFont.h"

#include <QDesktopServices>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {

QFont ArialBold(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    // A pixel size keeps the letter the same size inside the fixed 32-pixel icon whatever the
    // screen's point scaling.
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

QLabel* PlaceLabel(QLabel* label, int left, int top)
{
    label->move(left, top);
    label->adjustSize();
    return label;
}

void SetTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFrame* RaisedLine(QWidget* parent, int left, int top, int width, int height)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    line->setGeometry(left, top, width, height);
    return line;
}

void MakeLink(TLinkLabel* label)
{
    SetTextColor(label, Qt::blue);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    // The label is sized again because the underline changes its font after PlaceLabel has already
    // measured it.
    label->adjustSize();
}

} // namespace

QIcon ProgramIcon()
{
    QPixmap picture(32, 32);
    // A new QPixmap has undefined contents, so it is filled before anything is drawn on it.
    picture.fill(QColor(0, 0, 170));
    QPainter painter(&picture);
    painter.setPen(Qt::yellow);
    painter.setFont(ArialBold(22));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    painter.setPen(Qt::white);
    // With a one-pixel pen, a 31 by 31 rectangle from 0 covers the outermost pixels of the 32 by
    // 32 picture.
    painter.drawRect(0, 0, 31, 31);
    return QIcon(picture);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Like a button, a release only counts while the pointer is still inside the label, so
    // pressing and then dragging out does not open anything.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillmar"));
    setWindowIcon(ProgramIcon());
    // Each label ends where its neighbour on the right begins.
    setFont(FittingFont(font(), {{QString::fromUtf8("Dokončeno"), 58}, {QStringLiteral("E-mail"), 38}}));
    move(298, 197);
    resize(233, 173);

    labelNazevProgramu = new QLabel(QStringLiteral("Quillmar"), this);
    labelNazevProgramu->setFont(ArialBold(19));
    SetTextColor(labelNazevProgramu, Qt::red);
    PlaceLabel(labelNazevProgramu, 48, 5);

    ImageIkonaProgramu = new QLabel(this);
    ImageIkonaProgramu->setPixmap(ProgramIcon().pixmap(32, 32));
    ImageIkonaProgramu->setGeometry(8, 8, 32, 32);

    labelVerze = new QLabel(QStringLiteral("Verze"), this);
    labelVerze1 = new QLabel(QStringLiteral("1.0"), this);
    // The version caption and its number share one font and one colour.
    for (QLabel* label : {labelVerze, labelVerze1}) {
        label->setFont(ArialBold(13));
        SetTextColor(label, QColor(0, 0, 128));
    }
    PlaceLabel(labelVerze, 48, 32);
    PlaceLabel(labelVerze1, 110, 32);

    labelDokonceno = PlaceLabel(new QLabel(QString::fromUtf8("Dokončeno"), this), 48, 48);
    labelDokoncenoPriv = PlaceLabel(new QLabel(QStringLiteral("12. 12. 2002"), this), 108, 48);
    labelMadeInCzechRepPriv = PlaceLabel(new QLabel(QStringLiteral("Made in Czech Republic"), this), 48, 60);
    Bevel1 = RaisedLine(this, 8, 74, 225, 3);

    labelEmail = PlaceLabel(new QLabel(QStringLiteral("E-mail"), this), 40, 80);
    labelEmailPriv = new TLinkLabel(QStringLiteral("autor@quillmar.example"), this);
    PlaceLabel(labelEmailPriv, 80, 80);
    MakeLink(labelEmailPriv);
    labelWWW = PlaceLabel(new QLabel(QStringLiteral("www"), this), 40, 96);
    labelWwwPriv = new TLinkLabel(QStringLiteral("www.quillmar.example"), this);
    PlaceLabel(labelWwwPriv, 80, 96);
    MakeLink(labelWwwPriv);
    for (TLinkLabel* link : {labelEmailPriv, labelWwwPriv})
        connect(link, &TLinkLabel::clicked, this, [this, link] { PrejdiNaEmailNeboWww(link); });
    Bevel2 = RaisedLine(this, 6, 112, 227, 3);

    LabelCopyRightPriv = new QLabel(QString::fromUtf8("© 2002 Autor Quillmaru"), this);
    QFont copyrightFont = font();
    copyrightFont.setPixelSize(16);
    copyrightFont.setBold(true);
    LabelCopyRightPriv->setFont(copyrightFont);
    SetTextColor(LabelCopyRightPriv, QColor(0, 0, 128));
    PlaceLabel(LabelCopyRightPriv, 8, 120);

    buttonOK = new QPushButton(QStringLiteral("OK"), this);
    buttonOK->setGeometry(72, 144, 75, 25);
    buttonOK->setDefault(true);
    // accept closes the box and returns from the exec that Informace started.
    connect(buttonOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::PrejdiNaEmailNeboWww(QObject* Sender)
{
    // A sender that is not a QLabel is ignored.
    const auto* label = qobject_cast<QLabel*>(Sender);
    if (!label)
        return;
    QString text = label->text();
    // Only the e-mail label gets the "mailto:" prefix; the web text goes through
    // QUrl::fromUserInput, which turns a host-like text into a web URL.
    if (Sender == labelEmailPriv)
        text.prepend(QStringLiteral("mailto:"));
    // Handed to the desktop's handler for mail and web links; what it does
    // with them is its own affair.
    QDesktopServices::openUrl(QUrl::fromUserInput(text));
}
