// The bridge between tasks and the window's main loop, on a plain GLib main
// context (no display). Window operations are asked for both from the main
// thread and from tasks; both must work, and neither may hang once the loop
// has closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "shell/gtk/main_thread.h"
#include "tests/support/polling.h"

namespace {

using shell::gtk::MainThread;

class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { context_ = g_main_context_new(); }
    void TearDown() override { g_main_context_unref(context_); }

    // Turns the loop until done() holds or a generous limit passes.
    template <class Done>
    bool turnUntil(Done done) {
        return waitFor(done, std::chrono::seconds(10), [&] {
            g_main_context_iteration(context_, FALSE);
            std::this_thread::yield();
        });
    }

    GMainContext* context_ = nullptr;
};

TEST_F(MainThreadTest, WorkAskedForOnTheMainThreadRunsAtOnce) {
    MainThread main(context_);
    EXPECT_TRUE(main.isCurrent());
    bool ran = false;
    EXPECT_TRUE(main.runAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, WorkAskedForByATaskRunsOnTheMainThreadAndIsWaitedFor) {
    MainThread main(context_);
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    int position = 0;
    auto task = std::async(std::launch::async, [&] {
        EXPECT_FALSE(main.isCurrent());
        const bool ran = main.runAndWait([&] {
            ranOn = std::this_thread::get_id();
            position = 42;
        });
        // Waited for: the result is there when runAndWait returns.
        return ran && position == 42;
    });
    ASSERT_TRUE(turnUntil([&] { return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(task.get());
    EXPECT_EQ(ranOn, mainId);
}

TEST_F(MainThreadTest, PostedWorkRunsInOrder) {
    MainThread main(context_);
    std::vector<int> order;
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) main.post([&order, i] { order.push_back(i); });
    });
    producer.get();
    ASSERT_TRUE(turnUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainThreadTest, ClosingReleasesWaitingTasksAndDropsQueuedWork) {
    MainThread main(context_);
    std::atomic<bool> ranQueued{false};
    std::atomic<bool> ranWaited{false};
    main.post([&] { ranQueued = true; });
    auto waiter = std::async(std::launch::async, [&] { return main.runAndWait([&] { ranWaited = true; }); });
    // The loop never turns: the waiter can only come back through close().
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    main.close();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a task hangs after close";
    EXPECT_FALSE(waiter.get());
    // Nothing dropped runs later, even if the context is turned again.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    EXPECT_FALSE(ranQueued);
    EXPECT_FALSE(ranWaited);
}

TEST_F(MainThreadTest, AfterCloseNothingIsTakenAndNothingWaits) {
    MainThread main(context_);
    main.close();
    bool ran = false;
    EXPECT_FALSE(main.post([&] { ran = true; }));
    auto task = std::async(std::launch::async, [&] { return main.runAndWait([&] { ran = true; }); });
    ASSERT_EQ(task.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(task.get());
    while (g_main_context_iteration(context_, FALSE)) {
    }
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadTest, WorkQueuedBehindACloseInTheSameBatchDoesNotRun) {
    MainThread main(context_);
    bool after = false;
    main.post([&] { main.close(); });
    main.post([&] { after = true; });
    while (g_main_context_iteration(context_, FALSE)) {
    }
    EXPECT_FALSE(after);
}

TEST_F(MainThreadTest, ManyTasksWaitingAtOnceAllGetTheirTurn) {
    MainThread main(context_);
    std::atomic<int> done{0};
    std::vector<std::future<bool>> tasks;
    for (int i = 0; i < 16; ++i) {
        tasks.push_back(std::async(std::launch::async, [&] {
            int local = 0;
            const bool ran = main.runAndWait([&] { local = 1; });
            done += local;
            return ran;
        }));
    }
    ASSERT_TRUE(turnUntil([&] { return done == 16; }));
    for (auto& t : tasks) EXPECT_TRUE(t.get());
}

}  // namespace
