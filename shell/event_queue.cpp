#include "shell/event_queue.h"

#include <algorithm>

namespace shell {

bool PageEventQueue::offer(const std::string& name) {
    if (ready_) return true;
    if (std::find(held_.begin(), held_.end(), name) == held_.end()) held_.push_back(name);
    return false;
}

std::vector<std::string> PageEventQueue::markReady() {
    ready_ = true;
    std::vector<std::string> out;
    out.swap(held_);
    return out;
}

void PageEventQueue::reset() { ready_ = false; }

}  // namespace shell
