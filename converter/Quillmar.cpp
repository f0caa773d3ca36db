// The program Quillmar: its main window and about box, and the message loop
// that runs until the main window closes.
#include "Quillmar1.h"
#include "Quillmarabout.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    SetUpApplication(application);
    TForm1 Form1;
    TAboutForm AboutForm;
    Form1.SetAboutForm(AboutForm);
    Form1.show();
    return QApplication::exec();
}
