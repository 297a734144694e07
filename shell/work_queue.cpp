#include "shell/work_queue.h"

#include <condition_variable>
#include <utility>

namespace shell {

struct WorkQueue::State {
    std::function<void()> wake;
    std::mutex mu;
    std::deque<std::function<void()>> work;
    bool wakePending = false;
    bool open = true;
};

WorkQueue::WorkQueue(std::function<void()> wake)
    : state_(std::make_shared<State>()), owner_(std::this_thread::get_id()) {
    state_->wake = std::move(wake);
}

WorkQueue::~WorkQueue() { close(); }

bool WorkQueue::post(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard lock(state_->mu);
        if (!state_->open) return false;
        state_->work.push_back(std::move(fn));
        wake = !std::exchange(state_->wakePending, true);
    }
    if (wake) state_->wake();
    return true;
}

void WorkQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(state_->mu);
        batch.swap(state_->work);
        state_->wakePending = false;
    }
    for (auto& fn : batch) {
        {
            // close() may have run inside an earlier item of this batch.
            std::lock_guard lock(state_->mu);
            if (!state_->open) break;
        }
        fn();
    }
}

namespace {

// Shared between a waiting task and the work it posted. The work signals when
// it has run; if it is destroyed unrun (the queue closed), its guard signals
// that instead, so the waiter never waits for work that will not come.
struct Rendezvous {
    std::mutex mu;
    std::condition_variable cv;
    bool settled = false;
    bool ran = false;

    void settle(bool didRun) {
        std::lock_guard lock(mu);
        if (settled) return;
        settled = true;
        ran = didRun;
        cv.notify_all();
    }
};

struct SettleGuard {
    explicit SettleGuard(std::shared_ptr<Rendezvous> r) : rendezvous(std::move(r)) {}
    SettleGuard(const SettleGuard&) = delete;
    SettleGuard& operator=(const SettleGuard&) = delete;
    std::shared_ptr<Rendezvous> rendezvous;
    ~SettleGuard() {
        if (rendezvous) rendezvous->settle(false);
    }
};

}  // namespace

bool WorkQueue::runAndWait(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return true;
    }
    auto rendezvous = std::make_shared<Rendezvous>();
    auto guard = std::make_shared<SettleGuard>(rendezvous);
    // fn is only borrowed: the caller waits below until it has run or until
    // the work has been dropped unrun.
    const bool queued = post([&fn, guard] {
        fn();
        guard->rendezvous->settle(true);
    });
    guard.reset();
    if (!queued) return false;
    std::unique_lock lock(rendezvous->mu);
    rendezvous->cv.wait(lock, [&] { return rendezvous->settled; });
    return rendezvous->ran;
}

void WorkQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mu);
        state_->open = false;
        dropped.swap(state_->work);
    }
    // Destroying the dropped work releases any task waiting for it.
}

}  // namespace shell
