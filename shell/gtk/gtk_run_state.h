#pragma once
// A run's state on GTK, shared by the GTK implementation's files: the shared
// run state and what GTK and WebKit add to it. Everything below the "main thread only" line
// is touched on the window's main thread alone; tasks reach it through `main`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/drag.h"
#include "shell/event_queue.h"
#include "shell/gtk/main_thread.h"
#include "shell/run_state.h"

namespace shell::gtk {

struct SystemWatch;

struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
};

struct GtkRunState final : RunState {
    explicit GtkRunState(Options opts);

    MainThread main;

    // ---- main thread only ----
    GMainLoop* loop = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The web process's extension (web_extension.cpp) takes events: through
    // eventSocket, the host's end of a socket pair whose other end it holds,
    // or as WebKit user messages; with neither they go as evaluated scripts.
    bool extensionReady = false;
    int eventSocket = -1;
    DragGesture drag;
    GdkEvent* heldPress = nullptr;  // copy of the primary press that DragGesture holds
    guint showTimer = 0;
    // SIGTERM, SIGINT and SIGHUP, handled from the loop's start to the end of
    // the take-down.
    guint signalSources[3] = {};
    std::map<uint64_t, PendingReply> replies;
    uint64_t nextReplyId = 1;
    SystemWatch* systemWatch = nullptr;  // system_watch.cpp

protected:
    std::optional<std::string> bringUp() override;
    void turnLoop() override;
    bool postToWindowThread(std::function<void()> fn) override { return main.post(std::move(fn)); }
    bool runOnWindowThread(const std::function<void()>& fn) override { return main.runAndWait(fn); }
    std::optional<WindowPosition> windowPlace() override;
    void placeWindow(int64_t x, int64_t y) override;
    void keepWindowAbove(bool on) override;
    void closeWindowThread() override { main.close(); }
    void endLoop() override;
    bool revealWindow() override;
    void releaseWindow() override;
    void deliverToPage(const std::string& name) override;
    void beginWindowMove() override;
    void openInBrowser(const std::string& url) override;
};

// Every function below runs on the main thread only.

// window.cpp
std::optional<std::string> createWindow(GtkRunState& run);
void startWindowMove(GtkRunState& run);
void forgetPress(GtkRunState& run);

// webview.cpp
// Makes the web view and starts loading the page; the view is not yet in
// any window. placeWebView puts it into the window; dropUnplacedWebView
// ends a view that never got there.
std::optional<std::string> createWebView(GtkRunState& run);
void placeWebView(GtkRunState& run);
void dropUnplacedWebView(GtkRunState& run);

// scheme.cpp
void registerPageScheme(GtkRunState& run, WebKitWebContext* context);

// drawing_road.cpp
// Whether WebKit draws the page without compositing: where that draws the
// same pixels as compositing, for less CPU and memory. Arms the repair that
// road needs on the WebKit versions it was checked on. kCompositingVariable
// set to "1" forces compositing, "0" the other road (for diagnosis). Called
// once, before the web view is made.
inline constexpr const char* kCompositingVariable = "VANTREL_COMPOSITING";
bool chooseDrawingRoad();

// system_watch.cpp: the session's lock and blank state and power saver,
// told to the run state from the loop's start to the take-down.
void startSystemWatch(GtkRunState& run);
void stopSystemWatch(GtkRunState& run);

// bridge.cpp
std::optional<std::string> installBridge(GtkRunState& run, WebKitUserContentManager* manager);
void deliverEvent(GtkRunState& run, const std::string& name);
void extensionReported(GtkRunState& run);
void extensionLost(GtkRunState& run);
void dropPendingReplies(GtkRunState& run);

}  // namespace shell::gtk
