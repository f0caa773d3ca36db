// The mail checker: its main window and the message loop.
#include "KorvendoApplication.h"
#include "fmMain.h"

int main(int argc, char** argv)
{
    TKorvendoApplication application(argc, argv);
    Tfmain window;
    fmain = &window;
    window.show();
    return application.exec();
}
