/*
 * Drives DragGesture by hand, with no window: a press is held until its button is released or a
 * move takes it, and takeMoveStart hands it out at most once. Each test builds its own gesture, so
 * no press carries over.
 */
#include <gtest/gtest.h>

#include "shell/drag.h"

namespace {

const shell::PointerPress kPrimary{1, 420.5, 310.0, 123456};

TEST(DragGesture, MoveStartsFromTheHeldPrimaryPress) {
    shell::DragGesture drag;
    drag.pressed(kPrimary);
    const auto start = drag.takeMoveStart();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->button, 1u);
    EXPECT_EQ(start->rootX, 420.5);
    EXPECT_EQ(start->rootY, 310.0);
    EXPECT_EQ(start->time, 123456u);
    // One press starts one move: a second request during the same press (the
    // page sends one per gesture, a late duplicate must not restart it).
    EXPECT_FALSE(drag.takeMoveStart().has_value());
}

TEST(DragGesture, NoMoveWithoutAHeldPrimaryPress) {
    shell::DragGesture drag;
    EXPECT_FALSE(drag.takeMoveStart().has_value()) << "nothing pressed";

    drag.pressed(kPrimary);
    drag.released(1);
    EXPECT_FALSE(drag.takeMoveStart().has_value()) << "request came after the release";

    drag.pressed({3, 10, 10, 5});
    EXPECT_FALSE(drag.takeMoveStart().has_value()) << "secondary button";
}

TEST(DragGesture, OtherButtonsLeaveThePrimaryPressAlone) {
    shell::DragGesture drag;
    drag.pressed(kPrimary);
    // Button 3 goes down and up while button 1 stays held; the time read below must be 123456, not
    // 9.
    drag.pressed({3, 1, 1, 9});
    drag.released(3);
    const auto start = drag.takeMoveStart();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->time, kPrimary.time);
}

TEST(DragGesture, LatestPressWins) {
    shell::DragGesture drag;
    drag.pressed(kPrimary);
    // No release comes between, so this press must replace the held one.
    drag.pressed({1, 5, 6, 777});
    const auto start = drag.takeMoveStart();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->time, 777u);
}

}  // namespace
