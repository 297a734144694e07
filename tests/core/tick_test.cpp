#include <gtest/gtest.h>

#include "app.h"
#include "fake_clock.h"
#include "fake_window_control.h"

namespace {

using std::chrono::milliseconds;

int64_t msSinceEpoch(TickClock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t - FakeClock::epoch()).count();
}

struct TickRun {
    std::vector<int64_t> emitTimes;  // when each emit began, ms after the start
    std::vector<int64_t> deadlines;  // what the task slept until, ms after the start
    size_t emits = 0;
};

// Lets `sleeps` sleeps through, each emit taking the next of emitMs (0 when
// they run out), then stops the task once `emits` emits happened. The last
// emit must be followed by a sleep, or the count would not be final.
TickRun runTicks(std::vector<int> emitMs, int sleeps, size_t emits) {
    auto clock = std::make_shared<FakeClock>();
    auto handle = std::make_shared<FakeWindowControl>();
    TickRun run;
    size_t i = 0;
    handle->onEmit = [&] {
        run.emitTimes.push_back(msSinceEpoch(clock->now()));
        if (i < emitMs.size()) clock->advance(milliseconds(emitMs[i]));
        ++i;
    };
    {
        TickTask task(handle, clock);
        clock->allowSleeps(sleeps);
        handle->waitForCalls(emits);
    }
    for (auto d : clock->deadlines()) run.deadlines.push_back(msSinceEpoch(d));
    const auto calls = handle->calls();
    run.emits = calls.size();
    for (const auto& c : calls) EXPECT_EQ(c, "emit tick");
    return run;
}

using Times = std::vector<int64_t>;

TEST(TickTask, EmitsEveryQuarterSecond) {
    const auto run = runTicks({}, 4, 4);
    EXPECT_EQ(run.emits, 4u);
    EXPECT_EQ(run.emitTimes, (Times{250, 500, 750, 1000}));
    EXPECT_EQ(run.deadlines, (Times{250, 500, 750, 1000}));
}

TEST(TickTask, EmitShorterThanAPeriodDelaysNothing) {
    const auto run = runTicks({200, 249, 0}, 3, 3);
    EXPECT_EQ(run.emitTimes, (Times{250, 500, 750}));
}

TEST(TickTask, OneExpiryWaitsDuringASlowEmitAndTheRestAreDropped) {
    // The first emit runs from 250 to 850: 500 waits, 750 is dropped, and the
    // grid goes on at 1000.
    auto run = runTicks({600}, 3, 4);
    EXPECT_EQ(run.emitTimes, (Times{250, 850, 1000, 1250}));
    EXPECT_EQ(run.deadlines, (Times{250, 1000, 1250}));

    // 250 to 1350: of 500, 750, 1000 and 1250 one waits; next due is 1500.
    run = runTicks({1100}, 2, 3);
    EXPECT_EQ(run.emitTimes, (Times{250, 1350, 1500}));
    EXPECT_EQ(run.deadlines, (Times{250, 1500}));
}

TEST(TickTask, AWaitingExpiryDeliveredSlowlyLetsTheNextOneWait) {
    // 250-550 (500 waits), 550-850 (750 waits), 850, then 1000 on the grid.
    const auto run = runTicks({300, 300, 0}, 2, 4);
    EXPECT_EQ(run.emitTimes, (Times{250, 550, 850, 1000}));
    EXPECT_EQ(run.deadlines, (Times{250, 1000}));
}

TEST(TickTask, RealClockStopsPromptlyWhenDestroyed) {
    auto handle = std::make_shared<FakeWindowControl>();
    // A period far longer than any test: destruction must interrupt the sleep.
    const auto before = std::chrono::steady_clock::now();
    { TickTask task(handle, steadyTickClock(), std::chrono::hours(1)); }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_TRUE(handle->calls().empty());
}

}  // namespace
