#include "EventPump.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

bool gAbortRequested = false;
int gAbortSuspended = 0;

QPointer<QObject> gNotifyWindow;
TPop3NotifyEvent* gPendingNotify = nullptr;
std::chrono::steady_clock::time_point gLastProcessing;

} // namespace

EUserAbort::EUserAbort() : EIdException("The window is being closed.") {}

TPop3NotifyEvent::TPop3NotifyEvent(int64_t workCount) : QEvent(WM_POP3NOTIFY), WorkCount(workCount) {}

TPop3NotifyEvent::~TPop3NotifyEvent()
{
    if (gPendingNotify == this)
        gPendingNotify = nullptr;
}

void SetNotifyWindow(QObject* window)
{
    gNotifyWindow = window;
}

void NotifyProgress(int64_t workCount)
{
    if (gNotifyWindow != nullptr) {
        if (gPendingNotify != nullptr) {
            gPendingNotify->WorkCount = workCount;
        } else {
            // The event queue owns posted events and deletes them once delivered.
            gPendingNotify = new TPop3NotifyEvent(workCount);
            QCoreApplication::postEvent(gNotifyWindow, gPendingNotify);
        }
    }
    ProcessPendingMessagesAtInterval();
}

void ProcessPendingEvents()
{
    gLastProcessing = std::chrono::steady_clock::now();
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

void ProcessPendingMessages()
{
    ProcessPendingEvents();
    if (AbortRequested())
        throw EUserAbort();
}

// Processing events for every progress notification or every listed message
// would cost the check of a large mailbox more than its round trips.
bool ProcessingDue()
{
    return std::chrono::steady_clock::now() - gLastProcessing >= ProcessingInterval;
}

void ProcessPendingMessagesAtInterval()
{
    if (ProcessingDue())
        ProcessPendingMessages();
}

void RequestAbort()
{
    gAbortRequested = true;
}

bool AbortRequested()
{
    return gAbortRequested && gAbortSuspended == 0;
}

void ResetAbort()
{
    gAbortRequested = false;
}

TAbortSuspension::TAbortSuspension()
{
    ++gAbortSuspended;
}

TAbortSuspension::~TAbortSuspension()
{
    --gAbortSuspended;
}
