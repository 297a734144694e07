/*
 * Exercises shell::TaskGroup through spawn and closeAndJoin: tasks run side by side on threads
 * other than the caller's, closing waits for them and turns later ones away, and a thread that
 * cannot be started comes back as false with a reason. Plain locals that tasks fill are read after
 * closeAndJoin, since the join is what orders those writes before the reads. The last test swaps
 * the starter that taskThreadStarter gives by reference and puts it back before it checks
 * anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "shell/tasks.h"

namespace {

// A gate tasks wait at until the test opens it.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

TEST(TaskGroup, EachTaskRunsOnAThreadOfItsOwn) {
    shell::TaskGroup group;
    Gate gate;
    std::mutex mu;
    std::set<std::thread::id> threads;
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(group.spawn([&] {
            {
                std::lock_guard lock(mu);
                threads.insert(std::this_thread::get_id());
            }
            // Counted after the insert, so once the test sees 4 every id is already in the set.
            ++started;
            gate.wait();  // all four are running at once
        }));
    }
    while (started < 4) std::this_thread::yield();
    gate.release();
    group.closeAndJoin();
    // All four tasks were alive together, so no id can have been used twice.
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(TaskGroup, CloseWaitsForRunningTasksAndRefusesNewOnes) {
    shell::TaskGroup group;
    Gate gate;
    std::atomic<bool> finished{false};
    ASSERT_TRUE(group.spawn([&] {
        gate.wait();
        // Keeps the task unfinished for a while after the gate opens, so that a close that did not
        // wait would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }));
    // The gate needs a second thread because closeAndJoin blocks this one until the task ends.
    std::thread opener([&] { gate.release(); });
    group.closeAndJoin();
    EXPECT_TRUE(finished) << "closeAndJoin returned while a task was still running";
    opener.join();

    bool ran = false;
    EXPECT_FALSE(group.spawn([&] { ran = true; }));
    group.closeAndJoin();
    EXPECT_FALSE(ran);
}

TEST(TaskGroup, FinishedTasksAreReapedAsNewOnesStart) {
    // Thousands of short calls over a long run must not pile up threads.
    shell::TaskGroup group;
    std::atomic<int> count{0};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(group.spawn([&] { ++count; }));
    }
    group.closeAndJoin();
    EXPECT_EQ(count, 2000);
}

TEST(TaskGroup, WhatATaskCapturedIsReleasedWhenItEnds) {
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watch = token;
    shell::TaskGroup group;
    ASSERT_TRUE(group.spawn([held = std::move(token)] { (void)held; }));
    group.closeAndJoin();
    EXPECT_TRUE(watch.expired());
}

// Refuses threads as a system that has run out of them does.
std::thread refuse(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(TaskGroup, ASystemWithNoThreadToGiveIsAnAnswerNotAnEnd) {
    const shell::ThreadStarter original = shell::taskThreadStarter();
    shell::TaskGroup group;
    bool ran = false;
    std::string whyNot;
    shell::taskThreadStarter() = refuse;
    const bool started = group.spawn([&] { ran = true; }, &whyNot);
    shell::taskThreadStarter() = original;
    EXPECT_FALSE(started);
    EXPECT_FALSE(ran);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // alone.
    EXPECT_EQ(whyNot.rfind("no thread could be started: ", 0), 0u) << whyNot;

    // Nothing of the refused task is left behind: the group goes on and closes.
    std::atomic<bool> later{false};
    EXPECT_TRUE(group.spawn([&] { later = true; }));
    group.closeAndJoin();
    EXPECT_TRUE(later);
    EXPECT_FALSE(group.spawn([] {}, &whyNot));
    EXPECT_EQ(whyNot, "the program is closing");
}

}  // namespace
