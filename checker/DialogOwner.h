// The window a dialog of the checker is centred on: the active window, or the
// main window while none is active yet (at start, or on a display without a
// window manager).
#pragma once

#include <QApplication>
#include <QWidget>

inline QWidget* DialogOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("fmain") && window->isVisible())
            return window;
    return nullptr;
}
