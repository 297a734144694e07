#include "shell/gtk/main_thread.h"

#include <mutex>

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

// The idle source that makes the main loop drain the queue. Shared with the
// source's callback data, so a source still attached never outlives it.
struct MainThread::Wake {
    GMainContext* context = nullptr;
    std::mutex mu;
    WorkQueue* queue = nullptr;  // cleared once closed
    GSource* source = nullptr;   // set while a drain is scheduled

    static gboolean drain(gpointer data) {
        handedOver(data);
        auto* self = static_cast<std::shared_ptr<Wake>*>(data)->get();
        WorkQueue* queue = nullptr;
        {
            std::lock_guard lock(self->mu);
            queue = self->queue;
            if (self->source != nullptr) {
                g_source_unref(self->source);
                self->source = nullptr;
            }
        }
        // Only the main thread clears queue, and this runs there.
        if (queue != nullptr) queue->drain();
        return G_SOURCE_REMOVE;
    }

    static void schedule(const std::shared_ptr<Wake>& self) {
        std::lock_guard lock(self->mu);
        if (self->queue == nullptr || self->source != nullptr) return;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        auto* data = new std::shared_ptr<Wake>(self);
        g_source_set_callback(source, &Wake::drain, data, [](gpointer d) {
            handedOver(d);
            delete static_cast<std::shared_ptr<Wake>*>(d);
        });
        handOver(data);
        g_source_attach(source, self->context);
        self->source = source;  // keeps the reference g_idle_source_new gave
    }
};

MainThread::MainThread(GMainContext* context) : wake_(std::make_shared<Wake>()) {
    wake_->context = g_main_context_ref(context);
    queue_ = std::make_unique<WorkQueue>([wake = wake_] { Wake::schedule(wake); });
    wake_->queue = queue_.get();
}

MainThread::~MainThread() {
    close();
    g_main_context_unref(wake_->context);
}

void MainThread::close() {
    {
        std::lock_guard lock(wake_->mu);
        wake_->queue = nullptr;
        if (wake_->source != nullptr) {
            g_source_destroy(wake_->source);
            g_source_unref(wake_->source);
            wake_->source = nullptr;
        }
    }
    queue_->close();
}

}  // namespace shell::gtk
