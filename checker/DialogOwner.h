// What the checker's windows share: the window a dialog is centred on, and
// the naming of a control as it is made.
#pragma once

#include <QApplication>
#include <QWidget>

// The active window, or the main window while none is active yet (at start,
// or on a display without a window manager).
inline QWidget* DialogOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("fmain") && window->isVisible())
            return window;
    return nullptr;
}

// The widget, given its object name.
template <typename Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
