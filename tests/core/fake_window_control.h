#pragma once
// A recording stand-in for the core's control of the window.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "contracts/window_control.h"

class FakeWindowControl : public WindowControl {
public:
    void setPosition(int64_t x, int64_t y) override {
        record("setPosition " + std::to_string(x) + " " + std::to_string(y));
    }
    WindowPosition getPosition() override {
        record("getPosition");
        std::lock_guard lock(mu_);
        return position;
    }
    void setAlwaysOnTop(bool on) override { record(on ? "setAlwaysOnTop true" : "setAlwaysOnTop false"); }
    void emit(const std::string& event) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mu_);
            hook = onEmit;
        }
        // Runs before the emit is recorded, as a slow delivery would.
        if (hook) hook();
        record("emit " + event);
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

    // Blocks until n calls have been recorded.
    void waitForCalls(size_t n) {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return calls_.size() >= n; });
    }

    // What getPosition reports; set before the handle is shared.
    WindowPosition position;
    // Runs inside every emit; set before the handle is shared.
    std::function<void()> onEmit;

private:
    void record(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};
