#include "EventPump.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The unit's texts, in one place.
namespace Text {
constexpr const char* Closing = "Okno se zavírá.";
std::string WaitOver(std::chrono::milliseconds bound)
{
    return "Výměna se serverem neskončila do " + std::to_string(std::chrono::ceil<std::chrono::seconds>(bound).count())
        + " s od zavření okna, a proto se spojení přerušilo.";
}
} // namespace Text

bool gAbortRequested = false;
// The bounds of the suspensions that hold, innermost last.
std::vector<std::chrono::milliseconds> gSuspensionBounds;
// When a request held back by them raises after all, and the bound that set it.
struct TAbortDeadline {
    TClock::time_point At;
    std::chrono::milliseconds Bound;
};
std::optional<TAbortDeadline> gAbortDeadline;

QPointer<QObject> gNotifyWindow;
TPop3NotifyEvent* gPendingNotify = nullptr;
std::chrono::steady_clock::time_point gLastProcessing;

// A request held back from now on by the bound ends there, unless an earlier
// end stands.
void HoldBackFor(std::chrono::milliseconds bound)
{
    if (bound == std::chrono::milliseconds::max())
        return;
    const TClock::time_point at = TClock::now() + bound;
    if (!gAbortDeadline || at < gAbortDeadline->At)
        gAbortDeadline = TAbortDeadline{at, bound};
}

bool DeadlinePassed()
{
    return gAbortDeadline && TClock::now() >= gAbortDeadline->At;
}

} // namespace

EUserAbort::EUserAbort() : EIdException(Text::Closing) {}

EAbortWaitOver::EAbortWaitOver(std::chrono::milliseconds bound) : EIdException(Text::WaitOver(bound)) {}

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
    if (!AbortRequested())
        return;
    if (!gSuspensionBounds.empty())
        throw EAbortWaitOver(gAbortDeadline->Bound);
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
    if (gAbortRequested)
        return;
    gAbortRequested = true;
    for (const std::chrono::milliseconds bound : gSuspensionBounds)
        HoldBackFor(bound);
}

bool AbortRequested()
{
    return gAbortRequested && (gSuspensionBounds.empty() || DeadlinePassed());
}

bool AbortHeldBack()
{
    return gAbortRequested && !gSuspensionBounds.empty();
}

std::chrono::seconds AbortWaitLeft()
{
    if (!gAbortDeadline)
        return std::chrono::seconds(0);
    return std::max(std::chrono::ceil<std::chrono::seconds>(gAbortDeadline->At - TClock::now()), std::chrono::seconds(0));
}

void ResetAbort()
{
    gAbortRequested = false;
    gAbortDeadline.reset();
}

TAbortSuspension::TAbortSuspension(std::chrono::milliseconds bound)
{
    gSuspensionBounds.push_back(bound);
    if (gAbortRequested)
        HoldBackFor(bound);
}

TAbortSuspension::~TAbortSuspension()
{
    gSuspensionBounds.pop_back();
    if (gSuspensionBounds.empty())
        gAbortDeadline.reset();
}
