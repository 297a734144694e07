#pragma once
// Host events on their way to the page. The page bridge announces itself
// once the document's scripts have run (so boot-time subscriptions exist);
// until then events are held, one per name: events carry no data, so a
// repeat of a held name adds nothing and is merged into it (the 4 Hz "tick"
// never piles up). Held names are delivered in the order they were first
// emitted as soon as the page is ready. A new document starts unready again;
// events still held then wait for it.
//
// Used on the window's main thread only.
#include <string>
#include <vector>

namespace shell {

class PageEventQueue {
public:
    // True when the event is to be delivered now; false when it is held.
    bool offer(const std::string& name);
    // The page bridge is ready: gives the held events to deliver, in order.
    std::vector<std::string> markReady();
    // A new document began loading.
    void reset();
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
    std::vector<std::string> held_;
};

}  // namespace shell
