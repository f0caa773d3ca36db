// The about box of the mail checker: the product's name, a short
// description, the maker and the maker's web page and e-mail address.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Hand the web address, and the e-mail address as a mailto link, to
    // OpenInShell, which opens only links it finds safe.
    void wwwClick();
    void emlClick();

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QFrame* Panel2;
    QLabel* Comments;
    QLabel* Copyright;
    QLabel* www;
    QLabel* eml;
    QPushButton* OKButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
};

// Shows a new about box modally; it frees itself when closed.
int ShowAbout();
