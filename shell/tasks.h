#pragma once
// Tasks of their own for the hooks and the page's calls, each on its own
// thread so a slow method never holds up another. The group can be closed
// and joined, which is how the shell makes sure that nothing it started is
// still inside App once its run has returned.
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace shell {

// How a task's thread is started. Tests swap it to refuse threads as a system
// that has run out of them does (std::system_error); nothing else does.
using ThreadStarter = std::thread (*)(std::function<void()> body);
ThreadStarter& taskThreadStarter();

class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup();

    // Any thread. Starts fn on a thread of its own. False, with fn not run,
    // once the group is closed or when the system gives no thread; whyNot
    // then receives the reason's text.
    bool spawn(std::function<void()> fn, std::string* whyNot = nullptr);

    // Any thread but a task's own. Refuses new tasks, then waits for every
    // task already started.
    void closeAndJoin();

private:
    struct Task {
        std::thread thread;
        bool done = false;
    };
    void reapFinishedLocked(std::list<Task>& finished);

    std::mutex mu_;
    bool closed_ = false;
    std::list<Task> tasks_;
};

}  // namespace shell
