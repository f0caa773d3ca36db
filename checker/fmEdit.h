// The account dialog: one POP3 account's address, user name, password,
// server and port, entered or changed by the user.
#pragma once

#include "POP3Rec.h"

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// Opens the program's help at a context number. The application sets it once
// at start-up; F1 in the account dialog calls it with the dialog's context.
using THelpHandler = std::function<void(int context)>;
void SetApplicationHelp(THelpHandler handler);
const THelpHandler& ApplicationHelp();

class Tfedit : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 10;

    explicit Tfedit(QWidget* parent = nullptr);

    // Confirms only when an address is given and every field can be stored.
    void Button1Click();
    // Fills an empty user name and an empty server from the address.
    void eAddressExit();
    // The port as its text reads as a decimal integer; 0 when it does not.
    int32_t PortValue() const;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Image1;
    QLabel* Label6;
    QFrame* Bevel1;
    QFrame* Bevel2;
    QFrame* Bevel3;
    QLabel* Label1;
    QLineEdit* eAddress;
    QLabel* Label2;
    QLineEdit* eUser;
    QLabel* Label3;
    QLineEdit* ePassw;
    QLabel* Label4;
    QLineEdit* eHost;
    QLabel* Label5;
    // A plain edit rather than a spin box: the port is not clamped, and a
    // text that is no number must be held as typed (it is stored as 0).
    QLineEdit* ePort;
    QLabel* Label7;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    // Tells that the field holds a character that would break the accounts
    // file's one-line values, and puts the cursor there.
    void RefuseField(QString caption, QLineEdit* field);

    THelpHandler HelpHandler;
};

// Shows the dialog for the account under the caption; on confirmation copies
// the fields back into the account. Returns QDialog::Accepted or Rejected.
int EditAccount(TPOP3Rec& account, const QString& caption);
