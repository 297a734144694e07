#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "shell/placement.h"

namespace {

using shell::ScreenRect;

// Two monitors side by side; the left one loses 30 px to a panel at its top.
const std::vector<ScreenRect> kTwoMonitors{{0, 30, 1920, 1050}, {1920, 0, 1280, 1024}};

TEST(Placement, ReachableWhenEnoughLiesInsideOneWorkArea) {
    struct Case {
        int64_t x, y;
        bool reachable;
        const char* why;
    };
    const Case cases[] = {
        {100, 100, true, "inside the first"},
        {2000, 500, true, "inside the second"},
        {1850, 500, true, "across the border, each monitor shows enough"},
        {-140, 100, true, "exactly 40 px in on the left"},
        {-141, 100, false, "39 px in on the left"},
        {100, 30 - 256 + 40, true, "40 px below the panel"},
        {100, 30 - 256 + 39, false, "mostly hidden behind the panel's work-area edge"},
        {3200 - 40, 984, true, "bottom-right corner, 40 x 40 in"},
        {3200 - 39, 984, false, "39 px in at the right"},
        {1900, 1010, false, "a sliver in each of two monitors is not 40 x 40 in one"},
        {-32000, -32000, false, "a minimised window's place"},
        {5000, 3000, false, "an unplugged monitor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::isReachablePlacement(c.x, c.y, 180, 256, kTwoMonitors), c.reachable) << c.why;
    }
}

TEST(Placement, SmallWindowNeedsOnlyItself) {
    const std::vector<ScreenRect> screen{{0, 0, 800, 600}};
    EXPECT_TRUE(shell::isReachablePlacement(770, 580, 30, 20, screen));
    EXPECT_FALSE(shell::isReachablePlacement(771, 580, 30, 20, screen));
}

TEST(Placement, NothingIsReachableWithoutMonitorsOrSize) {
    EXPECT_FALSE(shell::isReachablePlacement(0, 0, 180, 256, {}));
    const std::vector<ScreenRect> screen{{0, 0, 800, 600}};
    EXPECT_FALSE(shell::isReachablePlacement(0, 0, 0, 256, screen));
}

TEST(Placement, ExtremeCoordinatesAreRefusedNotOverflowed) {
    constexpr auto kMax = std::numeric_limits<int64_t>::max();
    constexpr auto kMin = std::numeric_limits<int64_t>::min();
    for (auto [x, y] : {std::pair{kMax, int64_t{0}}, {int64_t{0}, kMax}, {kMin, kMin}, {kMax - 100, kMax - 100}}) {
        EXPECT_FALSE(shell::isReachablePlacement(x, y, 180, 256, kTwoMonitors)) << x << ',' << y;
    }
}

}  // namespace
