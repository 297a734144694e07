// The run's life cycle that both platforms share, without a display: a fake
// platform whose window thread is the test's own, turning a work queue.
// What the platform was asked to do is kept in order, so the tests can hold
// the close, the take-down and the page's messages to their order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/page_loss.h"
#include "shell/run_state.h"
#include "shell/work_queue.h"
#include "tests/support/polling.h"

namespace {

using namespace std::chrono_literals;
using shell::Answer;
using shell::PageLossRule;
using shell::PageMessage;

constexpr std::string_view kOrigin = "app://vantrel";
constexpr std::string_view kDocument = "app://vantrel/";

// Refuses every task thread while it lives, as a system out of threads does.
class NoThreads {
public:
    NoThreads() : original_(shell::taskThreadStarter()) {
        shell::taskThreadStarter() = [](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
    }
    ~NoThreads() { shell::taskThreadStarter() = original_; }

private:
    shell::ThreadStarter original_;
};

class FakeRun final : public shell::RunState {
public:
    explicit FakeRun(shell::Options options) : RunState(std::move(options), kOrigin), queue_([this] { wake(); }) {}
    ~FakeRun() override {
        // Tasks post here; they end before the queue does.
        tasks.closeAndJoin();
    }

    // Test thread (the window's). Runs posted work until done() holds.
    bool turnUntil(const std::function<bool()>& done) {
        return waitFor(done, 10s, [&] {
            {
                // done() may turn true on another thread without work for
                // this one: look again every few milliseconds.
                std::unique_lock lock(mu_);
                cv_.wait_for(lock, 5ms, [&] { return woken_; });
                woken_ = false;
            }
            queue_.drain();
        });
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mu_);
        return log_;
    }
    bool logged(const std::string& entry) {
        for (const auto& e : log()) {
            if (e == entry) return true;
        }
        return false;
    }
    void note(std::string entry) {
        std::lock_guard lock(mu_);
        log_.push_back(std::move(entry));
    }

    bool haveWindow = true;

    std::optional<WindowPosition> place;  // none: no window
    std::optional<std::string> bringUpError;
    std::function<void(FakeRun&)> onLoop;  // what happens while the loop turns

protected:
    std::optional<std::string> bringUp() override {
        note("bringUp");
        return bringUpError;
    }
    void turnLoop() override {
        note("turnLoop");
        if (onLoop && !quitting) onLoop(*this);
        EXPECT_TRUE(turnUntil([&] { return quitting; })) << "the loop was never asked to end";
    }
    bool postToWindowThread(std::function<void()> fn) override { return queue_.post(std::move(fn)); }
    bool runOnWindowThread(const std::function<void()>& fn) override { return queue_.runAndWait(fn); }
    std::optional<WindowPosition> windowPlace() override {
        EXPECT_TRUE(queue_.isCurrent());
        return place;
    }
    void placeWindow(int64_t x, int64_t y) override {
        EXPECT_TRUE(queue_.isCurrent());
        if (!place) return;  // as a platform does without a window
        note("place " + std::to_string(x) + "," + std::to_string(y));
        place = WindowPosition{x, y};
    }
    void keepWindowAbove(bool on) override {
        if (place) note(on ? "above" : "not above");
    }
    void closeWindowThread() override {
        note("closeWindowThread");
        queue_.close();
    }
    void endLoop() override { note("endLoop"); }
    bool revealWindow() override {
        note(haveWindow ? "reveal" : "reveal: no window");
        return haveWindow;
    }
    void releaseWindow() override { note("releaseWindow"); }
    void deliverToPage(const std::string& name) override {
        EXPECT_TRUE(queue_.isCurrent());
        note("deliver " + name);
    }
    void beginWindowMove() override { note("move"); }
    void openInBrowser(const std::string& url) override { note("open " + url); }

private:
    void wake() {
        std::lock_guard lock(mu_);
        woken_ = true;
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::vector<std::string> log_;
    shell::WorkQueue queue_;
};

// A channel that keeps what it was told. answers() are given by the run,
// refusals are answers too where a platform answers them.
struct RecordingChannel final : shell::MessageChannel {
    std::vector<std::string> refusals;
    std::vector<std::optional<CallResult>> answers;  // one slot per answered message
    bool answerCalls = true;                         // false: nowhere to answer

    void refuse(const std::string& why) override { refusals.push_back(why); }
    Answer answerFor(const PageMessage& message) override {
        if (message.kind == "call" && !answerCalls) return {};
        const std::size_t slot = answers.size();
        answers.emplace_back();
        return [this, slot](const CallResult& result) { answers[slot] = result; };
    }
};

std::string message(const FakeRun& run, const std::string& members) {
    return R"({"token": ")" + run.token + R"(", )" + members + "}";
}

// ---- close and take-down ----

TEST(RunClose, TheCloseHookRunsOnATaskAndDecides) {
    struct Case {
        bool keepOpen;
        bool failed;
        bool ends;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        std::atomic<bool> onTask = false;
        const auto windowThread = std::this_thread::get_id();
        shell::Options options;
        options.onBeforeClose = [&](std::shared_ptr<WindowControl>) {
            onTask = std::this_thread::get_id() != windowThread;
            return c.keepOpen;
        };
        FakeRun run(std::move(options));
        if (c.failed) run.failure = "it broke";
        run.requestClose();
        run.requestClose();  // a second close while the first waits adds nothing
        ASSERT_TRUE(run.turnUntil([&] { return !run.closing || run.quitting; }));
        EXPECT_TRUE(onTask) << c.keepOpen;
        EXPECT_EQ(run.quitting, c.ends) << c.keepOpen << c.failed;
        EXPECT_EQ(run.logged("endLoop"), c.ends);
        if (!c.ends) {
            // Kept open: the next close asks the hook again.
            run.requestClose();
            EXPECT_TRUE(run.closing);
        }
    }
}

TEST(RunClose, FailureIsKeptOnceAndEndsTheRunDespiteTheHook) {
    shell::Options options;
    options.onBeforeClose = [](std::shared_ptr<WindowControl>) { return true; };
    FakeRun run(std::move(options));
    run.failRun("first");
    run.failRun("second");
    ASSERT_TRUE(run.turnUntil([&] { return run.quitting; }));
    EXPECT_EQ(run.failure, "first");
}

// With no thread to be had, the loop ends at once; the hook runs on the
// window's thread in the take-down, after every task and before the window
// goes, with the handle the hooks know.
TEST(RunClose, WithoutAThreadTheHookRunsInTheTakeDown) {
    std::vector<std::string> order;
    std::optional<std::thread::id> hookThread;
    std::shared_ptr<WindowControl> hookHandle;
    shell::Options options;
    FakeRun* runPtr = nullptr;
    options.onBeforeClose = [&](std::shared_ptr<WindowControl> handle) {
        hookThread = std::this_thread::get_id();
        hookHandle = std::move(handle);
        runPtr->note("closeHook");
        return true;  // cannot keep the window any more
    };
    FakeRun run(std::move(options));
    runPtr = &run;
    struct NullHandle final : WindowControl {
        void setPosition(int64_t, int64_t) override {}
        WindowPosition getPosition() override { return {}; }
        void setAlwaysOnTop(bool) override {}
        void emit(const std::string&) override {}
    };
    const auto handle = std::make_shared<NullHandle>();
    run.control = handle;
    {
        const NoThreads none;
        run.requestClose();
    }
    EXPECT_TRUE(run.quitting);
    EXPECT_FALSE(hookThread) << "the hook ran before the take-down";

    run.takeDown();
    EXPECT_EQ(hookThread, std::this_thread::get_id());
    EXPECT_EQ(hookHandle, handle);
    const std::vector<std::string> expected = {"endLoop", "closeWindowThread", "closeHook", "releaseWindow"};
    EXPECT_EQ(run.log(), expected);
    // Nothing the hooks hold is reachable through the run any more.
    EXPECT_FALSE(run.options.onStartup || run.options.onBeforeClose);
    EXPECT_TRUE(run.options.bindings.empty());
    EXPECT_FALSE(run.control);
}

// The take-down waits for every task, so none is inside a hook or a binding
// when the run returns, and whatever a task posts then is dropped.
TEST(RunClose, TakeDownWaitsForTasksAndDropsTheirWindowWork) {
    std::atomic<bool> inside = false;
    std::atomic<bool> released = false;
    std::atomic<bool> finished = false;
    shell::Options options;
    options.bindings["Slow"] = [&](std::string_view) {
        inside = true;
        while (!released) std::this_thread::yield();
        finished = true;
        return CallResult::success(1);
    };
    FakeRun run(std::move(options));
    RecordingChannel channel;
    run.receivePageMessage(message(run, R"("kind": "call", "method": "Slow", "args": "[]")"), kDocument, channel);
    while (!inside) std::this_thread::yield();
    // Let go once the take-down has begun: the result then finds the
    // window's queue closed.
    std::thread releaser([&] {
        while (!run.logged("closeWindowThread")) std::this_thread::yield();
        released = true;
    });
    run.takeDown();
    releaser.join();
    EXPECT_TRUE(finished);
    ASSERT_EQ(channel.answers.size(), 1u);
    EXPECT_FALSE(channel.answers[0]) << "answered after the take-down";
    EXPECT_FALSE(run.options.bindings.count("Slow"));
}

// ---- the whole run ----

TEST(RunDrive, UpHooksLoopAndDownInOrder) {
    std::vector<std::string> hooks;
    std::mutex hooksMu;
    auto hook = [&](std::string name) {
        std::lock_guard lock(hooksMu);
        hooks.push_back(std::move(name));
    };
    shell::Options options;
    std::shared_ptr<WindowControl> startupHandle;
    options.onStartup = [&](std::shared_ptr<WindowControl> handle) {
        startupHandle = handle;
        hook("startup");
    };
    options.onBeforeClose = [&](std::shared_ptr<WindowControl>) {
        hook("beforeClose");
        return false;
    };
    auto run = std::make_shared<FakeRun>(std::move(options));
    run->onLoop = [](FakeRun& r) {
        EXPECT_TRUE(r.turnUntil([&] { return r.shown; }));
        r.requestClose();
    };
    EXPECT_EQ(shell::RunState::drive(run), std::nullopt);
    EXPECT_EQ(hooks, (std::vector<std::string>{"startup", "beforeClose"}));
    EXPECT_EQ(run->log(), (std::vector<std::string>{"bringUp", "turnLoop", "reveal", "endLoop", "closeWindowThread",
                                                    "releaseWindow"}));
    // The hooks got a handle that still answers after the run.
    ASSERT_TRUE(startupHandle);
    startupHandle->emit("tick");
    EXPECT_FALSE(run->control);
}

TEST(RunDrive, AFailedBringUpEndsBeforeAnyHook) {
    bool hookRan = false;
    shell::Options options;
    options.onStartup = [&](std::shared_ptr<WindowControl>) { hookRan = true; };
    options.onBeforeClose = [&](std::shared_ptr<WindowControl>) { return hookRan = true; };
    auto run = std::make_shared<FakeRun>(std::move(options));
    run->bringUpError = "cannot create the window";
    EXPECT_EQ(shell::RunState::drive(run), "cannot create the window");
    EXPECT_FALSE(hookRan);
    EXPECT_EQ(run->log(), (std::vector<std::string>{"bringUp", "closeWindowThread", "releaseWindow"}));
}

TEST(RunDrive, AFailureDuringTheRunIsItsError) {
    auto run = std::make_shared<FakeRun>(shell::Options{});
    run->onLoop = [](FakeRun& r) { r.failRun("the page's web process crashed twice"); };
    EXPECT_EQ(shell::RunState::drive(run), "the page's web process crashed twice");
}

// ---- start-up and showing ----

TEST(RunStartUp, TheHookRunsThenTheWindowShowsOnce) {
    std::atomic<bool> hookRan = false;
    shell::Options options;
    options.onStartup = [&](std::shared_ptr<WindowControl>) { hookRan = true; };
    FakeRun run(std::move(options));
    run.startUp();
    ASSERT_TRUE(run.turnUntil([&] { return run.shown; }));
    EXPECT_TRUE(hookRan);
    run.show();  // the show-at-the-latest timer after the hook
    EXPECT_EQ(run.log(), std::vector<std::string>{"reveal"});
}

TEST(RunStartUp, ShowingWithoutAWindowIsTriedAgainLater) {
    FakeRun run({});
    run.haveWindow = false;
    run.show();
    EXPECT_FALSE(run.shown);
    run.haveWindow = true;
    run.show();
    run.show();
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.log(), (std::vector<std::string>{"reveal: no window", "reveal"}));
}

// Without its start-up hook nothing of the host works: the run fails and
// ends, and the close hook still runs (in the take-down, having no thread).
TEST(RunStartUp, AHookThatCannotStartEndsTheRun) {
    bool startupRan = false;
    bool closeRan = false;
    shell::Options options;
    options.onStartup = [&](std::shared_ptr<WindowControl>) { startupRan = true; };
    options.onBeforeClose = [&](std::shared_ptr<WindowControl>) {
        closeRan = true;
        return true;
    };
    FakeRun run(std::move(options));
    {
        const NoThreads none;
        run.startUp();
    }
    EXPECT_TRUE(run.quitting);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->rfind("the start-up hook did not run: ", 0), 0u) << *run.failure;
    run.takeDown();
    EXPECT_FALSE(startupRan);
    EXPECT_TRUE(closeRan);
}

// ---- the page's messages ----

TEST(RunPageMessages, WhatIsNotThePagesOwnIsRefused) {
    FakeRun run({});
    struct Case {
        std::string text;
        std::string_view url;
        std::string refusal;
    };
    const Case cases[] = {
        {"[1]", kDocument, "refused: the message cannot be read: a message must be a JSON object, got an array"},
        {R"({"kind": "quit"})", kDocument, "refused: not the page's own frame"},
        {R"({"token": "0123", "kind": "quit"})", kDocument, "refused: not the page's own frame"},
        {message(run, R"("kind": "quit")"), "app://vantrel.example/", "refused: not the page's own frame"},
        {message(run, R"("kind": "quit")"), "", "refused: not the page's own frame"},
    };
    for (const auto& c : cases) {
        RecordingChannel channel;
        run.receivePageMessage(c.text, c.url, channel);
        EXPECT_EQ(channel.refusals, std::vector<std::string>{c.refusal}) << c.text;
        EXPECT_TRUE(channel.answers.empty()) << c.text;
    }
    EXPECT_FALSE(run.closing);
    EXPECT_TRUE(run.log().empty());
}

TEST(RunPageMessages, EachKindDoesItsOneThing) {
    struct Case {
        std::string members;
        std::optional<std::string> error;  // none: answered with null
        std::vector<std::string> done;
    };
    const Case cases[] = {
        {R"("kind": "drag")", std::nullopt, {"move"}},
        {R"("kind": "open", "url": "https://example.com/x")", std::nullopt, {"open https://example.com/x"}},
        {R"("kind": "open", "url": "file:///etc/passwd")",
         "refused: only http and https links open in the browser",
         {}},
        {R"("kind": "open")", "refused: only http and https links open in the browser", {}},
        {R"("kind": "reload")", "unknown request", {}},
        {R"("method": "X")", "unknown request", {}},
    };
    for (const auto& c : cases) {
        FakeRun run({});
        RecordingChannel channel;
        run.receivePageMessage(message(run, c.members), kDocument, channel);
        ASSERT_EQ(channel.answers.size(), 1u) << c.members;
        ASSERT_TRUE(channel.answers[0]) << c.members;
        const CallResult& answer = *channel.answers[0];
        EXPECT_EQ(answer.ok, !c.error) << c.members;
        EXPECT_EQ(answer.error, c.error.value_or("")) << c.members;
        EXPECT_TRUE(answer.value.is_null()) << c.members;
        EXPECT_EQ(run.log(), c.done) << c.members;
        EXPECT_TRUE(channel.refusals.empty());
    }
}

TEST(RunPageMessages, ReadyDeliversHeldEventsAndANewDocumentHoldsAgain) {
    FakeRun run({});
    EXPECT_FALSE(run.events.offer("tick"));
    EXPECT_FALSE(run.events.offer("done"));
    RecordingChannel channel;
    run.receivePageMessage(message(run, R"("kind": "ready")"), kDocument, channel);
    EXPECT_EQ(run.log(), (std::vector<std::string>{"deliver tick", "deliver done"}));
    ASSERT_EQ(channel.answers.size(), 1u);
    EXPECT_TRUE(channel.answers[0] && channel.answers[0]->ok);

    // The page's process is lost: its events wait for the new document.
    EXPECT_TRUE(run.pageExited("twice"));
    EXPECT_FALSE(run.events.offer("tick"));
}

// The system's word on the session and power: told at once to a ready
// page, as the whole state to a page that announces itself, never held.
TEST(RunSystemState, ChangesReachAReadyPageAndAFreshPageHearsTheState) {
    using shell::HiddenCause;
    FakeRun run({});
    RecordingChannel channel;
    // Before the page is ready: nothing is delivered or held, and the lock
    // going and coming back leaves only the end state to tell.
    run.systemHidden(HiddenCause::SessionLocked, true);
    run.systemHidden(HiddenCause::SessionLocked, false);
    run.systemHidden(HiddenCause::SessionLocked, true);
    run.systemPowerSaver(true);
    EXPECT_TRUE(run.log().empty());
    run.receivePageMessage(message(run, R"("kind": "ready")"), kDocument, channel);
    EXPECT_EQ(run.log(), (std::vector<std::string>{"deliver session-hidden", "deliver power-saver-on"}));

    // Ready: each change as it comes; a second cause adds nothing until the
    // last one has gone.
    run.systemHidden(HiddenCause::ScreenSaver, true);
    run.systemHidden(HiddenCause::SessionLocked, false);
    run.systemHidden(HiddenCause::ScreenSaver, false);
    run.systemPowerSaver(false);
    run.systemPowerSaver(false);
    EXPECT_EQ(run.log(), (std::vector<std::string>{"deliver session-hidden", "deliver power-saver-on",
                                                   "deliver session-visible", "deliver power-saver-off"}));

    // A page loaded afresh while the display is off hears only that.
    ASSERT_TRUE(run.pageExited("twice"));
    run.systemHidden(HiddenCause::DisplayOff, true);
    run.receivePageMessage(message(run, R"("kind": "ready")"), kDocument, channel);
    EXPECT_EQ(run.log().back(), "deliver session-hidden");
    EXPECT_EQ(run.log().size(), 5u);
}

TEST(RunPageMessages, QuitClosesThroughTheHook) {
    std::atomic<int> hookRuns = 0;
    shell::Options options;
    options.onBeforeClose = [&](std::shared_ptr<WindowControl>) {
        ++hookRuns;
        return false;
    };
    FakeRun run(std::move(options));
    RecordingChannel channel;
    run.receivePageMessage(message(run, R"("kind": "quit")"), kDocument, channel);
    ASSERT_TRUE(run.turnUntil([&] { return run.quitting; }));
    EXPECT_EQ(hookRuns, 1);
    ASSERT_EQ(channel.answers.size(), 1u);
    EXPECT_TRUE(channel.answers[0] && channel.answers[0]->ok);
}

TEST(RunPageCalls, CallsRunOnTasksAndAreAnsweredOnTheWindowThread) {
    const auto windowThread = std::this_thread::get_id();
    std::atomic<bool> onTask = false;
    std::string argsSeen;
    shell::Options options;
    options.bindings["Echo"] = [&](std::string_view args) {
        onTask = std::this_thread::get_id() != windowThread;
        argsSeen = args;
        return CallResult::success(nlohmann::json::parse(args));
    };
    options.bindings["Throws"] = [](std::string_view) -> CallResult { throw std::runtime_error("boom"); };
    FakeRun run(std::move(options));

    struct Case {
        std::string members;
        bool ok;
        nlohmann::json value;
        std::string error;
    };
    const Case cases[] = {
        {R"("kind": "call", "method": "Echo", "args": "[1, \"\u00e9\"]")", true, nlohmann::json::parse(R"([1, "é"])"),
         ""},
        {R"("kind": "call", "method": "Throws", "args": "[]")", false, nullptr, "boom"},
        {R"("kind": "call", "method": "Nope", "args": "[]")", false, nullptr, "no such method: Nope"},
        {R"("kind": "call", "method": "Echo")", false, nullptr, "a call needs a method name and an argument list"},
        {R"("kind": "call", "args": "[]")", false, nullptr, "a call needs a method name and an argument list"},
    };
    for (const auto& c : cases) {
        RecordingChannel channel;
        run.receivePageMessage(message(run, c.members), kDocument, channel);
        ASSERT_EQ(channel.answers.size(), 1u) << c.members;
        ASSERT_TRUE(run.turnUntil([&] { return channel.answers[0].has_value(); })) << c.members;
        const CallResult& answer = *channel.answers[0];
        EXPECT_EQ(answer.ok, c.ok) << c.members;
        EXPECT_EQ(answer.value, c.value) << c.members;
        EXPECT_EQ(answer.error, c.error) << c.members;
    }
    EXPECT_TRUE(onTask);
    EXPECT_EQ(argsSeen, R"([1, "é"])");  // as the page wrote it
}

// Options whose one binding, Save, only records that it ran.
shell::Options recordingSave(std::atomic<bool>& ran) {
    shell::Options options;
    options.bindings["Save"] = [&ran](std::string_view) {
        ran = true;
        return CallResult::success();
    };
    return options;
}

constexpr const char* kSaveCall = R"("kind": "call", "method": "Save", "args": "[]")";

TEST(RunPageCalls, ACallWithNowhereToAnswerDoesNotRun) {
    std::atomic<bool> ran = false;
    FakeRun run(recordingSave(ran));
    RecordingChannel channel;
    channel.answerCalls = false;
    run.receivePageMessage(message(run, kSaveCall), kDocument, channel);
    run.takeDown();  // waits for any task that did start
    EXPECT_FALSE(ran);
}

TEST(RunPageCalls, ACallThatGetsNoThreadIsAnsweredWithTheReason) {
    std::atomic<bool> ran = false;
    FakeRun run(recordingSave(ran));
    RecordingChannel channel;
    {
        const NoThreads none;
        run.receivePageMessage(message(run, kSaveCall), kDocument, channel);
    }
    ASSERT_EQ(channel.answers.size(), 1u);
    ASSERT_TRUE(channel.answers[0]);
    EXPECT_FALSE(channel.answers[0]->ok);
    EXPECT_EQ(channel.answers[0]->error.rfind("Save did not run: ", 0), 0u) << channel.answers[0]->error;
    EXPECT_FALSE(ran);
}

// ---- a lost page ----

TEST(PageLossRule, ReloadsUnlessLostAgainWithinThirtySeconds) {
    const PageLossRule::Clock::time_point start{};
    struct Case {
        std::vector<std::chrono::seconds> exits;
        std::vector<PageLossRule::Verdict> verdicts;
    };
    using V = PageLossRule::Verdict;
    const Case cases[] = {
        {{0s}, {V::Reload}},
        {{0s, 29s}, {V::Reload, V::GiveUp}},
        {{0s, 30s}, {V::Reload, V::Reload}},
        {{0s, 31s, 60s}, {V::Reload, V::Reload, V::GiveUp}},  // counted from the last reload
        {{0s, 10s, 35s}, {V::Reload, V::GiveUp, V::Reload}},  // a give-up is not a reload
        {{100s, 200s, 300s}, {V::Reload, V::Reload, V::Reload}},
    };
    for (const auto& c : cases) {
        PageLossRule rule;
        std::vector<V> verdicts;
        for (const auto at : c.exits) verdicts.push_back(rule.recordExit(start + at));
        EXPECT_EQ(verdicts, c.verdicts) << c.exits.size() << " exits";
    }
}

TEST(RunPageLoss, ASecondLossSoonFailsTheRunAndAClosingRunIgnoresLosses) {
    FakeRun run({});
    EXPECT_TRUE(run.pageExited("crashed twice"));
    EXPECT_FALSE(run.pageExited("crashed twice"));
    EXPECT_EQ(run.failure, "crashed twice");
    EXPECT_TRUE(run.closing);

    FakeRun closing({});
    closing.requestClose();
    EXPECT_FALSE(closing.pageExited("crashed twice"));
    EXPECT_FALSE(closing.failure);
}

// ---- the window control ----

// A task's window work runs on the window's thread and is waited for; once
// the run is over the handle changes nothing and still knows the last place.
TEST(RunHandle, WorksFromTasksAndOutlivesTheRun) {
    auto run = std::make_shared<FakeRun>(shell::Options{});
    run->place = WindowPosition{10, 20};
    const std::shared_ptr<WindowControl> handle = std::make_shared<shell::RunWindowControl>(run);
    WindowPosition seen;
    std::atomic<bool> done = false;
    std::thread task([&] {
        handle->setPosition(300, 400);
        seen = handle->getPosition();
        handle->setAlwaysOnTop(true);
        done = true;
    });
    ASSERT_TRUE(run->turnUntil([&] { return done.load(); }));
    task.join();
    EXPECT_EQ(seen.x, 300);
    EXPECT_EQ(seen.y, 400);
    EXPECT_EQ(run->log(), (std::vector<std::string>{"place 300,400", "above"}));

    run->takeDown();
    run->place.reset();  // the window is gone
    handle->setPosition(1, 2);
    handle->setAlwaysOnTop(false);
    handle->emit("tick");
    const WindowPosition last = handle->getPosition();
    EXPECT_EQ(last.x, 300);
    EXPECT_EQ(last.y, 400);
    EXPECT_EQ(run->log(), (std::vector<std::string>{"place 300,400", "above", "closeWindowThread", "releaseWindow"}));
}

// Emitted events go to the page on the window's thread, after what was
// already posted there.
TEST(RunHandle, EmitReachesThePageOnTheWindowThread) {
    auto run = std::make_shared<FakeRun>(shell::Options{});
    shell::RunWindowControl handle(run);
    std::thread task([&] {
        handle.emit("tick");
        handle.emit("done");
    });
    task.join();
    ASSERT_TRUE(run->turnUntil([&] { return run->log().size() == 2; }));
    EXPECT_EQ(run->log(), (std::vector<std::string>{"deliver tick", "deliver done"}));
}

// ---- the window's last place ----

TEST(RunPosition, TheLastPlaceSeenOutlivesTheWindow) {
    FakeRun run({});
    EXPECT_EQ(run.rememberPosition(std::nullopt).x, 0);
    run.rememberPosition(WindowPosition{12, -40});
    const WindowPosition last = run.rememberPosition(std::nullopt);
    EXPECT_EQ(last.x, 12);
    EXPECT_EQ(last.y, -40);
}

}  // namespace
