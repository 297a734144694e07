#pragma once
// Work for the window's main thread. GTK and WebKit may be touched only there,
// while App's methods run on tasks of their own; this is the one way across:
// the shared work queue, woken through an idle source on the main context.
#include <glib.h>

#include <functional>
#include <memory>

#include "shell/work_queue.h"

namespace shell::gtk {

class MainThread {
public:
    // Made on the thread that will run context's loop.
    explicit MainThread(GMainContext* context);
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // Any thread. Whether the caller is the main thread.
    bool isCurrent() const { return queue_->isCurrent(); }

    // Any thread. Queues fn to run on the main loop, after what is already
    // queued. False, with fn dropped unrun, once closed.
    bool post(std::function<void()> fn) { return queue_->post(std::move(fn)); }

    // Any thread. Runs fn on the main thread and waits until it has run;
    // called on the main thread it runs fn at once. False when fn did not run
    // because the loop was closed before it got to it.
    bool runAndWait(const std::function<void()>& fn) { return queue_->runAndWait(fn); }

    // Main thread. Takes no more work and drops what is queued.
    void close();

private:
    struct Wake;
    std::shared_ptr<Wake> wake_;
    std::unique_ptr<WorkQueue> queue_;
};

}  // namespace shell::gtk
