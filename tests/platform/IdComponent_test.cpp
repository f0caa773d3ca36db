/*
 * Checks the progress phases of each work mode: reports count only inside a phase, a nested begin
 * or end is passed over, and each report gives the running total from the outermost begin. The
 * fixture records every event as text so one list shows the order.
 */
#include "IdComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class IdComponentTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto name = [](TWorkMode mode) { return mode == TWorkMode::wmRead ? std::string("read") : std::string("write"); };
        FComponent.OnWorkBegin = [this, name](TComponent& sender, TWorkMode mode, int64_t size) {
            EXPECT_EQ(&sender, &FComponent);
            FEvents.push_back("begin " + name(mode) + " " + std::to_string(size));
        };
        FComponent.OnWork = [this, name](TComponent&, TWorkMode mode, int64_t count) {
            FEvents.push_back(name(mode) + " " + std::to_string(count));
        };
        FComponent.OnWorkEnd = [this, name](TComponent&, TWorkMode mode) { FEvents.push_back("end " + name(mode)); };
    }

    TIdComponent FComponent;
    std::vector<std::string> FEvents;
};

TEST_F(IdComponentTest, OnlyTheOutermostPhaseBeginsResetsAndEnds)
{
    // No phase is open yet, so this report gives no event.
    FComponent.ReportProgress(TWorkMode::wmRead, 5);
    FComponent.BeginProgress(TWorkMode::wmRead, 100);
    FComponent.ReportProgress(TWorkMode::wmRead, 10);
    // Nested: no begin event and no reset, so the next report of 1 shows 11.
    FComponent.BeginProgress(TWorkMode::wmRead, 7);
    FComponent.ReportProgress(TWorkMode::wmRead, 1);
    FComponent.EndProgress(TWorkMode::wmRead);
    // Only the inner phase ended: 2 more makes 13.
    FComponent.ReportProgress(TWorkMode::wmRead, 2);
    FComponent.EndProgress(TWorkMode::wmRead);
    FComponent.ReportProgress(TWorkMode::wmRead, 3);
    // The 3 before this came outside any phase; a new outermost begin starts the total again, so 4
    // shows as 4.
    FComponent.BeginProgress(TWorkMode::wmRead, 0);
    FComponent.ReportProgress(TWorkMode::wmRead, 4);
    FComponent.EndProgress(TWorkMode::wmRead);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"begin read 100", "read 10", "read 11", "read 13", "end read",
        "begin read 0", "read 4", "end read"}));
}

TEST_F(IdComponentTest, ModesAreIndependentAndAStrayEndDoesNothing)
{
    // An end with no open phase gives nothing.
    FComponent.EndProgress(TWorkMode::wmWrite);
    FComponent.BeginProgress(TWorkMode::wmWrite, 0);
    // Only write is open, so this read report and the read end below give nothing.
    FComponent.ReportProgress(TWorkMode::wmRead, 9);
    FComponent.ReportProgress(TWorkMode::wmWrite, 3);
    FComponent.EndProgress(TWorkMode::wmRead);
    FComponent.EndProgress(TWorkMode::wmWrite);
    // The write phase is already closed, so this second end does nothing.
    FComponent.EndProgress(TWorkMode::wmWrite);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"begin write 0", "write 3", "end write"}));
}

} // namespace
