#pragma once
// A hand-driven clock for the tick task. Time moves only when a sleep is let
// through (to that sleep's deadline) or when the test advances it.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app.h"

class FakeClock : public TickClock {
public:
    time_point now() override {
        std::lock_guard lock(mu_);
        return now_;
    }

    bool sleepUntil(time_point deadline, std::stop_token stop) override {
        std::unique_lock lock(mu_);
        ++sleeping_;
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return allowed_ > 0; });
        --sleeping_;
        if (stop.stop_requested()) {
            ++stopped_;
            return false;
        }
        --allowed_;
        deadlines_.push_back(deadline);
        if (deadline > now_) now_ = deadline;
        return true;
    }

    // Lets n more sleeps return; the others wait until the task is stopped.
    void allowSleeps(int n) {
        std::lock_guard lock(mu_);
        allowed_ += n;
        changed_.notify_all();
    }

    // Blocks until the task waits in a sleep that has not been let through.
    void waitUntilSleeping() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return sleeping_ > 0 && allowed_ == 0; });
    }

    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mu_);
        now_ += d;
    }

    std::vector<time_point> deadlines() {
        std::lock_guard lock(mu_);
        return deadlines_;
    }

    // How many sleeps ended because the task was stopped.
    int stoppedSleeps() {
        std::lock_guard lock(mu_);
        return stopped_;
    }

    static time_point epoch() { return time_point{} + std::chrono::hours(1); }

private:
    std::mutex mu_;
    std::condition_variable_any changed_;
    time_point now_ = epoch();
    int allowed_ = 0;
    int stopped_ = 0;
    int sleeping_ = 0;
    std::vector<time_point> deadlines_;
};
