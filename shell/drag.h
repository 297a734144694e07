#pragma once
// The host's half of dragging the window by the page. The page bridge sees
// the press on a drag region and, once the pointer has moved, asks the host
// to move the window; the move must start from the real press (its button,
// place and time; Wayland accepts nothing else), and only while that press is
// still held, so a press that was already released, or one of another
// button, never sets the window moving. One press starts at most one move.
//
// Used on the window's main thread only.
#include <cstdint>
#include <optional>

namespace shell {

struct PointerPress {
    unsigned button = 0;
    double rootX = 0;
    double rootY = 0;
    uint32_t time = 0;
};

class DragGesture {
public:
    void pressed(const PointerPress& press);
    void released(unsigned button);
    // The press to start the move from, or none when no primary press is held
    // or this press has already started one.
    std::optional<PointerPress> takeMoveStart();

private:
    std::optional<PointerPress> held_;
};

}  // namespace shell
