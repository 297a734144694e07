#pragma once
// Whether a window can be put at a saved place. A place remembered on a
// monitor that has since been unplugged would put the frameless window where
// nobody can see or grab it; such a place is not used.
#include <cstdint>
#include <span>

namespace shell {

struct ScreenRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// The part of a window that must lie inside one monitor's work area for the
// window to be reachable: enough to see it and to grab it.
inline constexpr int64_t kReachableSize = 40;

// True when a window of the given size with its top-left corner at (x, y)
// shows at least kReachableSize x kReachableSize pixels (or all of itself,
// when smaller) inside a single one of the work areas.
bool isReachablePlacement(int64_t x, int64_t y, int64_t width, int64_t height, std::span<const ScreenRect> workAreas);

}  // namespace shell
