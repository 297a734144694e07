#pragma once
// The core's control of the window: what it may ask of the window shell's
// window during a run (place, pin, events to the page). The shell implements
// it; tests use a recording fake. Every method may be called from
// any thread: the shell marshals window work to its own loop.
#include <cstdint>
#include <string>

struct WindowPosition {
    int64_t x = 0;
    int64_t y = 0;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void setPosition(int64_t x, int64_t y) = 0;
    virtual WindowPosition getPosition() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    // Delivers a named event, with no data, to the page's subscribers.
    virtual void emit(const std::string& event) = 0;
};
