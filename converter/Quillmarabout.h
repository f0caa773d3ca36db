// The about box of the converter: program name, version, date and the
// maker's e-mail and web links.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>

class QFrame;
class QPushButton;

// The picture of the program: its window icon and the about box's image.
QIcon ProgramIcon();

// A label that reports a click of the left mouse button.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Opens the text of the clicked link label: the e-mail address as a
    // mailto link, the web address as it is.
    void PrejdiNaEmailNeboWww(QObject* Sender);

    QLabel* labelNazevProgramu;
    QLabel* ImageIkonaProgramu;
    QLabel* labelVerze;
    QLabel* labelVerze1;
    QLabel* labelDokonceno;
    QLabel* labelDokoncenoPriv;
    QLabel* labelMadeInCzechRepPriv;
    QFrame* Bevel1;
    QLabel* labelEmail;
    TLinkLabel* labelEmailPriv;
    QLabel* labelWWW;
    TLinkLabel* labelWwwPriv;
    QFrame* Bevel2;
    QLabel* LabelCopyRightPriv;
    QPushButton* buttonOK;
};
