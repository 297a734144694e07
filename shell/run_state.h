#pragma once
// The part of a run that is the same on every platform: the hooks on tasks
// of their own, the close and how it ends the loop, a failure kept once, the
// take-down's order, showing the window, the page's messages and calls, and
// a lost page. Each platform's run state derives from this one and supplies
// the window, the web view and the loop through the functions at the end.
//
// Threads: the window's thread is the one that called run(); tasks reach it
// through postToWindowThread. Each member says where it may be used.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/calls.h"
#include "contracts/window_control.h"
#include "shell/event_queue.h"
#include "shell/page_loss.h"
#include "shell/page_message.h"
#include "shell/shell.h"
#include "shell/system_state.h"
#include "shell/tasks.h"

namespace shell {

// The window is shown once the start-up hook has put it in its place, so it
// does not appear somewhere else first; a hook that takes longer does not
// keep it hidden beyond this.
inline constexpr std::chrono::milliseconds kShowAtTheLatest{1000};

// Gives the answer to one message from the page, on the window's thread, at
// most once. Empty where the channel has nowhere to send an answer.
using Answer = std::function<void(const CallResult&)>;

// How the channel a message came on answers it.
class MessageChannel {
public:
    // Window thread. The message is not the page's, or cannot be read.
    virtual void refuse(const std::string& why) = 0;
    // Window thread. The answer to the page's own message.
    virtual Answer answerFor(const PageMessage& message) = 0;

protected:
    ~MessageChannel() = default;
};

class RunState {
public:
    // pageOrigin: the only origin whose top-level document may talk to us.
    RunState(Options opts, std::string_view pageOrigin);
    virtual ~RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    Options options;
    TaskGroup tasks;
    std::shared_ptr<WindowControl> control;  // the one handed to the hooks; cleared at the end
    const std::string token;                 // proves a message came from our page bridge

    // Any thread. Keeps the window's place as just seen, when there is one,
    // and gives the last place seen: what get-position gives once the window
    // is gone.
    WindowPosition rememberPosition(std::optional<WindowPosition> seen);

    // Any thread: what the window control does. Window work runs on the
    // window's thread (at once when called there, else posted and waited
    // for); once the run is over it does nothing, and getPosition gives the
    // window's last place.
    void setPosition(int64_t x, int64_t y);
    WindowPosition getPosition();
    void setAlwaysOnTop(bool on);
    void emit(const std::string& event);

    // ---- window thread only ----
    PageEventQueue events;
    bool shown = false;
    bool closing = false;
    bool quitting = false;  // the loop was asked to end, perhaps before it ran
    std::optional<std::string> failure;

    // The window is to close (its close button, the page, a signal): the
    // close hook runs on a task of its own, and its answer keeps the window
    // or ends the loop. With no thread to be had the loop ends at once and
    // the hook runs in takeDown.
    void requestClose();
    // Ends the run with error; the first failure is the one kept.
    void failRun(std::string error);
    // Once the window and the web view exist: the start-up hook runs on a
    // task of its own and the window shows after it. A hook that cannot be
    // started fails the run: nothing of the host would work without it.
    void startUp();
    // Shows the window unless it is already shown (or does not exist yet).
    void show();
    // The page's process exited. True when the page is to be loaded afresh
    // (its events wait for the new document); false while closing, or when
    // it happened again too soon: the run then fails with giveUpError.
    bool pageExited(std::string giveUpError);
    // A message from the page bridge, as JSON text, from the document at
    // documentUrl; dispatched by its kind and answered through channel.
    void receivePageMessage(std::string_view text, std::string_view documentUrl, MessageChannel& channel);
    // What the system says of the session and power (system_state.h). A
    // ready page hears of a change at once; a page still loading is told
    // the whole state when it announces itself ready, so no held event can
    // arrive out of order and a page loaded afresh is not left in the dark.
    void systemHidden(HiddenCause cause, bool on);
    void systemPowerSaver(bool on);
    SystemState system;
    // Window thread, once, with the platform's run state made: the run
    // itself. Brings up the window and the web view, starts the hooks,
    // turns the loop until the close is let through and takes everything
    // down. Gives the error that ended the run, or none after a normal close.
    static std::optional<std::string> drive(const std::shared_ptr<RunState>& run);
    // After the loop has stopped: window work still queued is dropped, every
    // task is waited for (none is inside the hooks' objects when the run
    // returns), an owed close hook runs, then the window goes and the hooks
    // and bindings are let go, since window controls may outlive the run.
    void takeDown();

protected:
    // ---- what the platform supplies ----
    // Window thread. Makes the window and the web view, or gives why not;
    // whatever it made is released by releaseWindow.
    virtual std::optional<std::string> bringUp() = 0;
    // Window thread. Turns the loop until endLoop (at once when it was
    // called before), showing the window after kShowAtTheLatest should the
    // start-up hook not have shown it by then.
    virtual void turnLoop() = 0;
    // Any thread. Queues fn for the window's thread; false, fn dropped,
    // once that queue is closed.
    virtual bool postToWindowThread(std::function<void()> fn) = 0;
    // Any thread. Runs fn on the window's thread and waits for it; false
    // when it did not run because that queue was closed first.
    virtual bool runOnWindowThread(const std::function<void()>& fn) = 0;
    // The rest on the window thread only.
    // The window's place on screen now; none without a window.
    virtual std::optional<WindowPosition> windowPlace() = 0;
    // Moves the window there, unless too little of it would be reachable.
    virtual void placeWindow(int64_t x, int64_t y) = 0;
    virtual void keepWindowAbove(bool on) = 0;
    // Drops queued window work and releases every task waiting for some.
    virtual void closeWindowThread() = 0;
    // Makes the loop end, also when it has not started turning yet.
    virtual void endLoop() = 0;
    // Shows the window; false when there is none yet.
    virtual bool revealWindow() = 0;
    // The take-down's platform part: the web view and the window go.
    virtual void releaseWindow() = 0;
    // Sends a host event to the page, or holds it while the page is not
    // ready (events); nothing while there is no web view.
    virtual void deliverToPage(const std::string& name) = 0;
    // The page asks to drag the window by the press it just had.
    virtual void beginWindowMove() = 0;
    // Opens a web link in the user's browser, never holding up the window.
    virtual void openInBrowser(const std::string& url) = 0;

private:
    void quit();
    void startCall(const PageMessage& message, Answer answer);

    const std::string pageOrigin_;
    PageLossRule pageLoss_;
    bool closeHookOwed_ = false;  // the close hook found no thread; takeDown runs it
    std::mutex lastPositionMu_;
    WindowPosition lastPosition_;
};

// The window control the hooks get. Every method may be called from any
// thread, also after the run has ended (see RunState's window-control
// functions); it keeps the run state alive for that.
class RunWindowControl final : public WindowControl {
public:
    explicit RunWindowControl(std::shared_ptr<RunState> run) : run_(std::move(run)) {}
    void setPosition(int64_t x, int64_t y) override { run_->setPosition(x, y); }
    WindowPosition getPosition() override { return run_->getPosition(); }
    void setAlwaysOnTop(bool on) override { run_->setAlwaysOnTop(on); }
    void emit(const std::string& event) override { run_->emit(event); }

private:
    std::shared_ptr<RunState> run_;
};

}  // namespace shell
