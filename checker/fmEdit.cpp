// Temporary stand-in for the account dialog, until the dialogs branch is merged.
#include "fmEdit.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

int EditAccount(TPOP3Rec& account, const QString& caption)
{
    QDialog dialog;
    dialog.setObjectName("fedit");
    dialog.setWindowTitle(caption);
    auto* form = new QFormLayout(&dialog);
    auto field = [&](const char* name, const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), &dialog);
        edit->setObjectName(name);
        form->addRow(name, edit);
        return edit;
    };
    auto* address = field("eAddress", account.Address);
    auto* user = field("eUser", account.User);
    auto* password = field("ePassw", account.Password);
    auto* host = field("eHost", account.Host);
    auto* port = field("ePort", std::to_string(account.Port));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("Button1");
    form->addRow(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    const int result = dialog.exec();
    if (result == QDialog::Accepted) {
        account.Address = address->text().toStdString();
        account.Host = host->text().toStdString();
        account.User = user->text().toStdString();
        account.Password = password->text().toStdString();
        account.Port = port->text().toInt();
    }
    return result;
}
