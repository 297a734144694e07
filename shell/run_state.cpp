#include "shell/run_state.h"

#include <utility>

#include "shell/browser_url.h"
#include "shell/page_source.h"

namespace shell {

RunState::RunState(Options opts, std::string_view pageOrigin)
    : options(std::move(opts)), token(randomToken()), pageOrigin_(pageOrigin) {}

WindowPosition RunState::rememberPosition(std::optional<WindowPosition> seen) {
    std::lock_guard lock(lastPositionMu_);
    if (seen) lastPosition_ = *seen;
    return lastPosition_;
}

void RunState::setPosition(int64_t x, int64_t y) {
    runOnWindowThread([&] { placeWindow(x, y); });
}

WindowPosition RunState::getPosition() {
    std::optional<WindowPosition> now;
    runOnWindowThread([&] { now = windowPlace(); });
    return rememberPosition(now);
}

void RunState::setAlwaysOnTop(bool on) {
    runOnWindowThread([&] { keepWindowAbove(on); });
}

void RunState::emit(const std::string& event) {
    postToWindowThread([this, event] { deliverToPage(event); });
}

void RunState::quit() {
    quitting = true;
    endLoop();
}

void RunState::requestClose() {
    if (closing) return;
    closing = true;
    const bool started = tasks.spawn([this, control = control] {
        const bool keepOpen = options.onBeforeClose ? options.onBeforeClose(control) : false;
        postToWindowThread([this, keepOpen] {
            if (keepOpen && !failure) {
                closing = false;
            } else {
                quit();
            }
        });
    });
    if (!started) {
        // The run ends all the same, and the hook runs once every task is
        // done; it cannot keep the window open any more.
        closeHookOwed_ = true;
        quit();
    }
}

void RunState::failRun(std::string error) {
    if (!failure) failure = std::move(error);
    requestClose();
}

void RunState::startUp() {
    std::string whyNot;
    const bool started = tasks.spawn(
        [this, control = control] {
            if (options.onStartup) options.onStartup(control);
            postToWindowThread([this] { show(); });
        },
        &whyNot);
    // The run ends the ordinary way, through the close hook, with the reason
    // as its error.
    if (!started) failRun("the start-up hook did not run: " + whyNot);
}

void RunState::show() {
    if (!shown) shown = revealWindow();
}

bool RunState::pageExited(std::string giveUpError) {
    if (closing) return false;
    if (pageLoss_.recordExit(PageLossRule::Clock::now()) == PageLossRule::Verdict::GiveUp) {
        failRun(std::move(giveUpError));
        return false;
    }
    events.reset();
    return true;
}

void RunState::startCall(const PageMessage& message, Answer answer) {
    if (!answer) return;  // a call nobody can be told the result of does not run
    if (!message.method || !message.args) {
        answer(CallResult::failure("a call needs a method name and an argument list"));
        return;
    }
    const auto binding = options.bindings.find(*message.method);
    if (binding == options.bindings.end()) {
        answer(CallResult::failure("no such method: " + *message.method));
        return;
    }
    const Binding* fn = &binding->second;  // the table is not changed while the run lasts
    // The argument list goes to the binding as the page wrote it: each
    // method reads its own arguments. Should the window's queue be closed by
    // the time the result is ready, the answer is dropped with it and the
    // platform answers what is still pending as it takes down.
    std::string whyNot;
    const bool started = tasks.spawn(
        [this, fn, answer, args = *message.args] {
            CallResult result = invokeBinding(*fn, args);
            postToWindowThread([answer, result = std::move(result)] { answer(result); });
        },
        &whyNot);
    if (!started) answer(CallResult::failure(*message.method + " did not run: " + whyNot));
}

void RunState::receivePageMessage(std::string_view text, std::string_view documentUrl, MessageChannel& channel) {
    auto decoded = decodePageMessage(text);
    if (const auto* error = std::get_if<std::string>(&decoded)) {
        channel.refuse("refused: the message cannot be read: " + *error);
        return;
    }
    const PageMessage& message = std::get<PageMessage>(decoded);
    // Only our page bridge knows the token, and it lives only in the top-level
    // document of the page's own origin; a frame, or a document that got
    // here some other way, is turned away.
    if (!message.token || *message.token != token || !isPageUrl(documentUrl, pageOrigin_)) {
        channel.refuse("refused: not the page's own frame");
        return;
    }

    Answer answer = channel.answerFor(message);
    auto give = [&answer](const CallResult& result) {
        if (answer) answer(result);
    };
    const std::string kind = message.kind.value_or("");
    if (kind == "call") {
        startCall(message, std::move(answer));
    } else if (kind == "ready") {
        for (const auto& name : events.markReady()) deliverToPage(name);
        for (const auto& name : system.current()) deliverToPage(name);
        give(CallResult::success());
    } else if (kind == "drag") {
        beginWindowMove();
        give(CallResult::success());
    } else if (kind == "quit") {
        requestClose();
        give(CallResult::success());
    } else if (kind == "open") {
        if (!message.url || !isBrowserUrl(*message.url)) {
            give(CallResult::failure("refused: only http and https links open in the browser"));
        } else {
            openInBrowser(*message.url);
            give(CallResult::success());
        }
    } else {
        give(CallResult::failure("unknown request"));
    }
}

void RunState::systemHidden(HiddenCause cause, bool on) {
    const auto names = system.setHidden(cause, on);
    if (!events.ready()) return;
    for (const auto& name : names) deliverToPage(name);
}

void RunState::systemPowerSaver(bool on) {
    const auto names = system.setPowerSaver(on);
    if (!events.ready()) return;
    for (const auto& name : names) deliverToPage(name);
}

std::optional<std::string> RunState::drive(const std::shared_ptr<RunState>& run) {
    run->control = std::make_shared<RunWindowControl>(run);
    if (auto error = run->bringUp()) {
        run->takeDown();
        return error;
    }
    run->startUp();
    run->turnLoop();
    std::optional<std::string> error = run->failure;
    run->takeDown();
    return error;
}

void RunState::takeDown() {
    closing = true;
    closeWindowThread();
    tasks.closeAndJoin();
    // The close hook could not get a task of its own (the system gave no
    // thread): it runs here, where nothing else is left running to wait for
    // the window's thread, so that the close still saves.
    if (closeHookOwed_ && options.onBeforeClose) options.onBeforeClose(control);
    closeHookOwed_ = false;

    rememberPosition(windowPlace());  // for controls that ask after the end
    releaseWindow();
    // Handles may outlive the run (App keeps one); what they still hold must
    // not reach back into App.
    options.onStartup = nullptr;
    options.onBeforeClose = nullptr;
    options.bindings.clear();
    control.reset();
}

}  // namespace shell
