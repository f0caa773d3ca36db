// The start of the mail checker's window benchmarks: the main window shown
// as the program shows it, past its about box.
#pragma once

#include "fmMain.h"

#include <QApplication>
#include <QTimer>

#include <memory>

// Shows the window, with closer closing every modal window as soon as it
// shows, and returns once the about box of the first showing has closed.
// The caller keeps closer running, or stops it.
inline void ShowClosingModals(Tfmain& window, QTimer& closer)
{
    fmain = &window;
    const auto closed = std::make_shared<bool>(false);
    QObject::connect(&closer, &QTimer::timeout, [closed] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            *closed = true;
        }
    });
    closer.start(5);
    window.show();
    while (!*closed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
