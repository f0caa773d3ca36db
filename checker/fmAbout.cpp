// Temporary stand-in for the about box, until the dialogs branch is merged.
#include "fmAbout.h"

#include <QMessageBox>

int ShowAbout()
{
    QMessageBox box(QMessageBox::Information, "O programu...", "Tresavio", QMessageBox::Ok);
    box.setObjectName("AboutBox");
    return box.exec();
}
