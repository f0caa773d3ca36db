// The event pump: where an abort request ends a command, and how progress
// notifications reach the window.
#include "EventPump.h"

#include "ExceptionMessage.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <thread>

namespace {

// Records the progress notifications the window would receive.
class NotifyRecorder : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != WM_POP3NOTIFY)
            return QObject::event(event);
        auto* notify = static_cast<TPop3NotifyEvent*>(event);
        Counts.push_back(notify->WorkCount);
        EXPECT_EQ(notify->WParam, 1);
        return true;
    }
    std::vector<int64_t> Counts;
};

// Counts the progress notifications delivered to any object of the program.
class AnyNotifyCounter : public QObject {
public:
    AnyNotifyCounter() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == WM_POP3NOTIFY)
            ++Count;
        return QObject::eventFilter(watched, event);
    }
    int Count = 0;
};

// Runs calls at the start of one interval of the pump, in which the pump
// processes no events: the attempt counts only when the calls ended before
// the interval could, measured from before the pump began it. Tries again
// on a machine too busy for that, within a bound.
::testing::AssertionResult InOneInterval(const std::function<void()>& before, const std::function<void()>& calls)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QCoreApplication::sendPostedEvents();
        before();
        const auto start = std::chrono::steady_clock::now();
        ProcessPendingEvents();
        calls();
        if (std::chrono::steady_clock::now() - start < ProcessingInterval)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no attempt ran the calls within one interval of the pump";
}

class EventPumpTest : public testing::Test {
protected:
    ~EventPumpTest() override
    {
        ResetAbort();
        SetNotifyWindow(nullptr);
    }
};

TEST_F(EventPumpTest, ProcessPendingMessagesRaisesOnlyAfterAnAbortRequest)
{
    EXPECT_NO_THROW(ProcessPendingMessages());
    RequestAbort();
    EXPECT_TRUE(AbortRequested());
    EXPECT_THROW(ProcessPendingMessages(), EUserAbort);
    ResetAbort();
    EXPECT_FALSE(AbortRequested());
    EXPECT_NO_THROW(ProcessPendingMessages());
}

TEST_F(EventPumpTest, ProcessPendingEventsRunsEventsAndNeverRaises)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    RequestAbort();
    EXPECT_NO_THROW(ProcessPendingEvents());
    EXPECT_TRUE(ran);
}

TEST_F(EventPumpTest, SuspensionHoldsAnAbortBackUntilItEnds)
{
    RequestAbort();
    {
        const TAbortSuspension closing;
        EXPECT_FALSE(AbortRequested());
        EXPECT_NO_THROW(ProcessPendingMessages());
    }
    EXPECT_TRUE(AbortRequested());
    EXPECT_THROW(ProcessPendingMessages(), EUserAbort);
}

TEST_F(EventPumpTest, OnePendingNotificationCarriesTheLatestCount)
{
    NotifyRecorder window;
    SetNotifyWindow(&window);
    ASSERT_TRUE(InOneInterval([&] { window.Counts.clear(); },
        [] {
            for (const int64_t count : {10, 20, 30})
                NotifyProgress(count);
        }));
    QCoreApplication::sendPostedEvents(&window);
    NotifyProgress(40);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.Counts, (std::vector<int64_t>{30, 40}));
}

TEST_F(EventPumpTest, NoWindowNoNotification)
{
    const AnyNotifyCounter delivered;
    NotifyRecorder window;
    SetNotifyWindow(&window);
    SetNotifyWindow(nullptr);
    NotifyProgress(5);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered.Count, 0);
    EXPECT_TRUE(window.Counts.empty());
}

TEST_F(EventPumpTest, AWindowGoneGetsNoNotification)
{
    const AnyNotifyCounter delivered;
    auto window = std::make_unique<NotifyRecorder>();
    SetNotifyWindow(window.get());
    window.reset();
    NotifyProgress(5);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered.Count, 0);
}

// A suspension with a bound holds a close back for that long after the
// request, or after its own start for a request made before it; then the
// pump says that the wait is over.
TEST_F(EventPumpTest, BoundedSuspensionHoldsAnAbortBackForItsBoundOnly)
{
    using namespace std::chrono_literals;
    {
        const TAbortSuspension exchange(500ms);
        RequestAbort();
        EXPECT_TRUE(AbortHeldBack());
        EXPECT_EQ(AbortWaitLeft(), 1s);
        EXPECT_NO_THROW(ProcessPendingMessages());
        std::this_thread::sleep_for(550ms);
        EXPECT_EQ(MessageOf<EAbortWaitOver>([] { ProcessPendingMessages(); }),
            "Výměna se serverem neskončila do 1 s od zavření okna, a proto se spojení přerušilo.");
    }
    EXPECT_FALSE(AbortHeldBack());
    EXPECT_THROW(ProcessPendingMessages(), EUserAbort);
    {
        const TAbortSuspension later(500ms);
        EXPECT_NO_THROW(ProcessPendingMessages());
        std::this_thread::sleep_for(550ms);
        EXPECT_THROW(ProcessPendingMessages(), EAbortWaitOver);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
