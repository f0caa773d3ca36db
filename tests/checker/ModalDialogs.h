// Driving modal dialogs from a test: the test hands over what opens the
// dialog and what to do with it once it shows.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

// Runs open, which is to show one modal dialog of type Dialog; once it shows,
// handle is given it and should close it. A dialog that handle left open is
// rejected, so that a failed check never hangs the test. Returns whether a
// dialog showed. Handle sees the dialog once it is the active window.
template <typename Dialog>
bool WhenShown(const std::function<void()>& open, const std::function<void(Dialog*)>& handle)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        shown = true;
        const QPointer<Dialog> guard(dialog);
        // Keys and focus reach only the active window.
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("the dialog never became the active window");
        handle(dialog);
        if (guard && guard->isVisible())
            guard->reject();
    });
    poll.start();
    open();
    return shown;
}

// Runs action, which may show a message box; closes the box and returns its
// text, or an empty text when none showed.
inline QString MessageBoxText(const std::function<void()>& action)
{
    QString text;
    WhenShown<QMessageBox>(action, [&](QMessageBox* box) {
        text = box->text();
        box->accept();
    });
    return text;
}
