#include "shell/tasks.h"

namespace shell {

TaskGroup::~TaskGroup() { closeAndJoin(); }

void TaskGroup::reapFinishedLocked(std::list<Task>& finished) {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), tasks_, it);
        it = next;
    }
}

bool TaskGroup::spawn(std::function<void()> fn) {
    std::list<Task> finished;
    {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        reapFinishedLocked(finished);
        tasks_.emplace_back();
        auto self = std::prev(tasks_.end());
        // The thread marks its own entry; the entry stays in place until the
        // thread is joined, and list iterators survive other insertions.
        self->thread = std::thread([this, self, fn = std::move(fn)]() mutable {
            fn();
            fn = nullptr;  // release what the task captured before reporting done
            std::lock_guard lock(mu_);
            self->done = true;
        });
    }
    for (auto& task : finished) task.thread.join();
    return true;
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
