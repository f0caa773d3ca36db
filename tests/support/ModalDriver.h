// Driving modal windows from a window test, as a user answers them: a driver
// that watches every modal window while it lives, and helpers that run one
// action which is to show one dialog. A helper that waits for a dialog fails
// the test when none shows, and whatever a test is handed is closed after it,
// so that a failed check never leaves the test waiting on a window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

namespace modal_detail {

// Closes a modal window as its cancel action would.
inline void Dismiss(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

inline void Fail(const std::string& what, const std::source_location& where)
{
    QTest::qFail(what.c_str(), where.file_name(), static_cast<int>(where.line()));
}

// The modal window that shows while action runs, other than the one already
// active when it began (a dialog whose handler runs the action); handle is
// given each one.
inline void OnEachModal(const std::function<void()>& action, const std::function<bool(QWidget*)>& handle)
{
    const QPointer<QWidget> outer = QApplication::activeModalWidget();
    QTimer poll;
    poll.setInterval(5);
    bool busy = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == outer || !modal->isVisible() || busy)
            return;
        busy = true;
        if (!handle(modal))
            poll.stop();
        busy = false;
    });
    poll.start();
    action();
}

} // namespace modal_detail

// Watches for modal windows while a test runs: each one that shows is
// recorded and handed to the next handler the test queued, or, when none is
// queued, closed with its cancel action. A handler still queued when the
// driver ends fails the test: the window it was meant for never showed.
class TModalDriver {
public:
    struct TSeen {
        QString Name;
        QString Title;
        QString Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QPoint Position;
        QMessageBox::StandardButtons Buttons;
        QRect Frame;
    };
    using THandler = std::function<void(QWidget*)>;

    TModalDriver()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }
    ~TModalDriver()
    {
        // A test that failed already may well have stopped before the window.
        if (!FHandlers.empty() && !QTest::currentTestFailed())
            modal_detail::Fail("no modal window showed for the handler queued here (" + std::to_string(FHandlers.size())
                    + " left unused)",
                FHandlers.front().Where);
    }
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    void Then(THandler handler, const std::source_location where = std::source_location::current())
    {
        FHandlers.push_back({std::move(handler), where});
    }
    const std::vector<TSeen>& Seen() const { return FSeen; }
    int Count(const QString& name) const
    {
        return static_cast<int>(std::count_if(FSeen.begin(), FSeen.end(), [&](const TSeen& seen) { return seen.Name == name; }));
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& seen : FSeen)
            texts << seen.Text;
        return texts;
    }
    void Clear() { FSeen.clear(); }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || FBusy)
            return;
        FBusy = true;
        TSeen seen{modal->objectName(), modal->windowTitle(), {}, QMessageBox::NoIcon, modal->pos(), {},
            modal->frameGeometry()};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.Text = box->text();
            seen.Icon = box->icon();
            seen.Buttons = box->standardButtons();
        }
        FSeen.push_back(seen);
        if (FHandlers.empty()) {
            modal_detail::Dismiss(modal);
        } else {
            THandler handler = std::move(FHandlers.front().Handle);
            FHandlers.pop_front();
            handler(modal);
        }
        FBusy = false;
    }

    struct TQueued {
        THandler Handle;
        std::source_location Where;
    };

    QTimer FTimer;
    std::deque<TQueued> FHandlers;
    std::vector<TSeen> FSeen;
    bool FBusy = false;
};

// Runs open, which is to show one modal dialog of type Dialog; once it is the
// active window, handle is given it and should close it. A dialog that handle
// left open is rejected. Returns the dialog that showed (compare it only: it
// may be gone); when none showed, or another modal window showed instead
// (it is closed), the test fails.
template <typename Dialog = QWidget>
Dialog* WhenShown(const std::function<void()>& open, const std::function<void(Dialog*)>& handle,
    const std::source_location where = std::source_location::current())
{
    Dialog* shown = nullptr;
    modal_detail::OnEachModal(open, [&](QWidget* modal) {
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (!dialog) {
            modal_detail::Fail("a " + std::string(modal->metaObject()->className()) + " showed instead of a "
                    + Dialog::staticMetaObject.className(),
                where);
            modal_detail::Dismiss(modal);
            return true;
        }
        shown = dialog;
        const QPointer<Dialog> guard(dialog);
        // Keys and focus reach only the active window.
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("the dialog never became the active window");
        handle(dialog);
        if (guard && guard->isVisible())
            modal_detail::Dismiss(guard);
        return false;
    });
    if (!shown)
        modal_detail::Fail(std::string("no ") + Dialog::staticMetaObject.className() + " showed", where);
    return shown;
}

// Runs action, which is to show a message box; closes the box and returns
// its text. The test fails when no box showed.
inline QString MessageBoxText(
    const std::function<void()>& action, const std::source_location where = std::source_location::current())
{
    QString text;
    WhenShown<QMessageBox>(
        action,
        [&](QMessageBox* box) {
            text = box->text();
            box->accept();
        },
        where);
    return text;
}

// Runs action, which must show no modal window; one that shows fails the test
// and is closed.
inline void NoModalShows(
    const std::function<void()>& action, const std::source_location where = std::source_location::current())
{
    modal_detail::OnEachModal(action, [&](QWidget* modal) {
        modal_detail::Fail("a " + std::string(modal->metaObject()->className()) + " showed", where);
        modal_detail::Dismiss(modal);
        return true;
    });
}
