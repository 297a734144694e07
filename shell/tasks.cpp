#include "shell/tasks.h"

#include <system_error>

namespace shell {

ThreadStarter& taskThreadStarter() {
    static ThreadStarter start = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return start;
}

TaskGroup::~TaskGroup() { closeAndJoin(); }

void TaskGroup::reapFinishedLocked(std::list<Task>& finished) {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), tasks_, it);
        it = next;
    }
}

bool TaskGroup::spawn(std::function<void()> fn, std::string* whyNot) {
    std::list<Task> finished;
    bool started = true;
    {
        std::lock_guard lock(mu_);
        if (closed_) {
            if (whyNot != nullptr) *whyNot = "the program is closing";
            return false;
        }
        reapFinishedLocked(finished);
        tasks_.emplace_back();
        auto self = std::prev(tasks_.end());
        // The thread marks its own entry; the entry stays in place until the
        // thread is joined, and list iterators survive other insertions.
        try {
            self->thread = taskThreadStarter()([this, self, fn = std::move(fn)]() mutable {
                fn();
                fn = nullptr;  // release what the task captured before reporting done
                std::lock_guard lock(mu_);
                self->done = true;
            });
        } catch (const std::system_error& e) {
            // Out of threads (or memory for one): the caller decides what the
            // task's work becomes; nothing of it is left here.
            tasks_.erase(self);
            if (whyNot != nullptr) *whyNot = std::string("no thread could be started: ") + e.what();
            started = false;
        }
    }
    for (auto& task : finished) task.thread.join();
    return started;
}

void TaskGroup::closeAndJoin() {
    std::list<Task> all;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        all.swap(tasks_);
    }
    for (auto& task : all) {
        if (task.thread.joinable()) task.thread.join();
    }
}

}  // namespace shell
