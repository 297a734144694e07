#include "shell/gtk/main_thread.h"

#include <condition_variable>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace shell::gtk {
namespace {

// The source's data is made on the posting thread and read on the main thread;
// GLib's own lock orders the two, but ThreadSanitizer cannot see inside GLib,
// so the hand-over is declared to it.
#if defined(__SANITIZE_THREAD__)
void handOver(void* data) { __tsan_release(data); }
void handedOver(void* data) { __tsan_acquire(data); }
#else
void handOver(void*) {}
void handedOver(void*) {}
#endif

}  // namespace

struct MainThread::Queue {
    GMainContext* context = nullptr;
    std::mutex mu;
    std::deque<std::function<void()>> work;
    GSource* source = nullptr;  // set while a drain is scheduled
    bool open = true;

    static gboolean drain(gpointer data) {
        handedOver(data);
        auto* self = static_cast<std::shared_ptr<Queue>*>(data)->get();
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(self->mu);
            batch.swap(self->work);
            if (self->source != nullptr) {
                g_source_unref(self->source);
                self->source = nullptr;
            }
        }
        for (auto& fn : batch) {
            {
                // close() may have run inside an earlier item of this batch.
                std::lock_guard lock(self->mu);
                if (!self->open) break;
            }
            fn();
        }
        return G_SOURCE_REMOVE;
    }
};

MainThread::MainThread(GMainContext* context)
    : queue_(std::make_shared<Queue>()), owner_(std::this_thread::get_id()) {
    queue_->context = g_main_context_ref(context);
}

MainThread::~MainThread() {
    close();
    g_main_context_unref(queue_->context);
}

bool MainThread::post(std::function<void()> fn) {
    std::lock_guard lock(queue_->mu);
    if (!queue_->open) return false;
    queue_->work.push_back(std::move(fn));
    if (queue_->source == nullptr) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        auto* data = new std::shared_ptr<Queue>(queue_);
        g_source_set_callback(source, &Queue::drain, data, [](gpointer d) {
            handedOver(d);
            delete static_cast<std::shared_ptr<Queue>*>(d);
        });
        handOver(data);
        g_source_attach(source, queue_->context);
        queue_->source = source;  // keeps the reference g_idle_source_new gave
    }
    return true;
}

namespace {

// Shared between a waiting task and the work it posted. The work signals when
// it has run; if it is destroyed unrun (the loop closed), its guard signals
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

bool MainThread::runAndWait(const std::function<void()>& fn) {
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

void MainThread::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue_->mu);
        queue_->open = false;
        dropped.swap(queue_->work);
        if (queue_->source != nullptr) {
            g_source_destroy(queue_->source);
            g_source_unref(queue_->source);
            queue_->source = nullptr;
        }
    }
    // Destroying the dropped work releases any task waiting for it.
}

}  // namespace shell::gtk
