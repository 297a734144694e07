#pragma once
// Work for the window's own thread, from any thread. The toolkit may be
// touched only on that thread, while App's methods run on tasks of their
// own; this is the one way across. The platform supplies how the thread is
// woken (a message posted to it, an idle source) and calls drain() there.
//
// A task that asks for window work waits for it, but only as long as the
// loop is willing to do it: close() (at the end of the run) drops whatever
// is still queued and releases every waiter, so no task can hang on a loop
// that no longer turns, and nothing queued runs after the window is gone.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

class WorkQueue {
public:
    // Made on the owner thread. wake is called, from whichever thread queues
    // work, when work waits and no drain has been asked for since the last
    // one began; it must make the owner thread call drain() soon.
    explicit WorkQueue(std::function<void()> wake);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Any thread. Whether the caller is the owner thread.
    bool isCurrent() const { return std::this_thread::get_id() == owner_; }

    // Any thread. Queues fn to run on the owner thread, after what is
    // already queued. False, with fn dropped unrun, once closed.
    bool post(std::function<void()> fn);

    // Any thread. Runs fn on the owner thread and waits until it has run;
    // called on the owner thread it runs fn at once. False when fn did not
    // run because the queue was closed before it got to it.
    bool runAndWait(const std::function<void()>& fn);

    // Owner thread. Runs what is queued now.
    void drain();

    // Owner thread. Takes no more work and drops what is queued.
    void close();

private:
    struct State;
    std::shared_ptr<State> state_;
    const std::thread::id owner_;
};

}  // namespace shell
