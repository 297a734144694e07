// When a busy or stuck renderer's page is reloaded: reports every few
// seconds, with the times given by hand.
#include <gtest/gtest.h>

#include <vector>

#include "shell/page_loss.h"

namespace {

using shell::UnresponsivePageRule;
using Verdict = UnresponsivePageRule::Verdict;
using std::chrono::seconds;

const UnresponsivePageRule::Clock::time_point kStart{seconds(1000)};

// The verdicts for reports at these seconds after the start.
std::vector<Verdict> verdicts(UnresponsivePageRule& rule, const std::vector<int>& at) {
    std::vector<Verdict> out;
    for (int s : at) out.push_back(rule.recordUnresponsive(kStart + seconds(s)));
    return out;
}

TEST(UnresponsivePage, ReloadsOnlyAStuckRendererAndOncePerSpell) {
    constexpr auto W = Verdict::Wait;
    constexpr auto R = Verdict::Reload;
    struct Case {
        const char* name;
        std::vector<int> at;
        std::vector<Verdict> expected;
    };
    const std::vector<Case> cases = {
        {"a busy spell under a minute", {0, 5, 10, 15, 20, 25, 30, 55}, {W, W, W, W, W, W, W, W}},
        {"a minute without an answer reloads", {0, 10, 20, 30, 40, 50, 60}, {W, W, W, W, W, W, R}},
        {"still stuck after the reload: no second one",
         {0, 15, 30, 45, 60, 75, 90, 105, 120, 135},
         {W, W, W, W, R, W, W, W, W, W}},
        {"answered in between: the clock starts again",
         {0, 10, 20, 40, 50, 60, 70, 80, 90},
         {W, W, W, W, W, W, W, W, W}},
        {"a new spell after an answer may reload again",
         {0, 15, 30, 45, 60, 100, 115, 130, 145, 160},
         {W, W, W, W, R, W, W, W, W, R}},
    };
    for (const auto& c : cases) {
        UnresponsivePageRule rule;
        EXPECT_EQ(verdicts(rule, c.at), c.expected) << c.name;
    }
}

TEST(UnresponsivePage, ANewRendererStartsWithACleanSlate) {
    UnresponsivePageRule rule;
    EXPECT_EQ(verdicts(rule, {0, 10, 20, 30, 40, 50}), std::vector<Verdict>(6, Verdict::Wait));
    rule.rendererReplaced();
    // Had the old spell gone on, 60 s would reload; the new renderer's own
    // spell has only begun.
    EXPECT_EQ(verdicts(rule, {60, 70}), std::vector<Verdict>(2, Verdict::Wait));
}

}  // namespace
