#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/event_queue.h"

namespace {

using Names = std::vector<std::string>;

TEST(PageEventQueue, HeldUntilReadyThenDeliveredInFirstEmittedOrder) {
    shell::PageEventQueue queue;
    EXPECT_FALSE(queue.offer("tick"));
    EXPECT_FALSE(queue.offer("theme"));
    EXPECT_FALSE(queue.offer("tick"));  // merged into the held one
    EXPECT_FALSE(queue.offer("tick"));
    EXPECT_EQ(queue.markReady(), (Names{"tick", "theme"}));
    EXPECT_TRUE(queue.ready());
    // Once ready every event goes straight through, repeats included.
    EXPECT_TRUE(queue.offer("tick"));
    EXPECT_TRUE(queue.offer("tick"));
    EXPECT_EQ(queue.markReady(), Names{});
}

TEST(PageEventQueue, ReadyWithNothingHeld) {
    shell::PageEventQueue queue;
    EXPECT_EQ(queue.markReady(), Names{});
    EXPECT_TRUE(queue.offer("tick"));
}

TEST(PageEventQueue, NewDocumentHoldsAgainAndKeepsWhatWasHeld) {
    shell::PageEventQueue queue;
    queue.markReady();
    queue.reset();
    EXPECT_FALSE(queue.ready());
    EXPECT_FALSE(queue.offer("tick"));
    // A reload before the page bridge announced itself keeps the held event for
    // the next document.
    queue.reset();
    EXPECT_FALSE(queue.offer("tick"));
    EXPECT_EQ(queue.markReady(), Names{"tick"});
}

}  // namespace
