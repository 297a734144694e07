#include "shell/placement.h"

#include <algorithm>

namespace shell {

bool isReachablePlacement(int64_t x, int64_t y, int64_t width, int64_t height, std::span<const ScreenRect> workAreas) {
    if (width <= 0 || height <= 0) return false;
    // Far beyond any screen; also keeps the sums below from overflowing.
    constexpr int64_t kFar = int64_t{1} << 40;
    if (x < -kFar || x > kFar || y < -kFar || y > kFar || width > kFar || height > kFar) return false;
    const int64_t needW = std::min(kReachableSize, width);
    const int64_t needH = std::min(kReachableSize, height);
    for (const auto& area : workAreas) {
        const int64_t left = std::max(x, area.x);
        const int64_t right = std::min(x + width, area.x + area.width);
        const int64_t top = std::max(y, area.y);
        const int64_t bottom = std::min(y + height, area.y + area.height);
        if (right - left >= needW && bottom - top >= needH) return true;
    }
    return false;
}

}  // namespace shell
