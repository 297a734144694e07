#pragma once
// Work for the window's main thread. GTK and WebKit may be touched only there,
// while App's methods run on tasks of their own; this is the one way across.
//
// A task that asks for window work waits for it, but only as long as the main
// loop is willing to do it: close() (at the end of the run) drops whatever is
// still queued and releases every waiter, so no task can hang on a loop that
// no longer turns, and nothing queued runs after the window is gone.
#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell::gtk {

class MainThread {
public:
    // Made on the thread that will run context's loop.
    explicit MainThread(GMainContext* context);
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // Any thread. Whether the caller is the main thread.
    bool isCurrent() const { return std::this_thread::get_id() == owner_; }

    // Any thread. Queues fn to run on the main loop, after what is already
    // queued. False, with fn dropped unrun, once closed.
    bool post(std::function<void()> fn);

    // Any thread. Runs fn on the main thread and waits until it has run;
    // called on the main thread it runs fn at once. False when fn did not run
    // because the loop was closed before it got to it.
    bool runAndWait(const std::function<void()>& fn);

    // Main thread. Takes no more work and drops what is queued.
    void close();

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    const std::thread::id owner_;
};

}  // namespace shell::gtk
