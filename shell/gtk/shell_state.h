#pragma once
// State shared by the GTK implementation's files. Everything below the
// "main thread only" line is touched on the window's main thread alone;
// tasks reach it through `main`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/drag.h"
#include "shell/event_queue.h"
#include "shell/gtk/main_thread.h"
#include "shell/shell.h"
#include "shell/tasks.h"

namespace shell::gtk {

struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
};

struct Shell {
    explicit Shell(Options opts);

    Options options;
    MainThread main;
    TaskGroup tasks;
    std::shared_ptr<RuntimeHandle> handle;  // the one handed to the hooks; cleared at the end
    const std::string token;                // proves a message came from our runtime

    // The window's place as last seen on the main thread; what get-position
    // gives once the window is gone.
    std::mutex lastPositionMu;
    WindowPosition lastPosition;

    // ---- main thread only ----
    GMainLoop* loop = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    PageEventQueue events;
    // The web process's extension (web_extension.cpp) takes events: through
    // eventSocket, the host's end of a socket pair whose other end it holds,
    // or as WebKit user messages; with neither they go as evaluated scripts.
    bool extensionReady = false;
    int eventSocket = -1;
    DragGesture drag;
    GdkEvent* heldPress = nullptr;  // copy of the primary press that DragGesture holds
    bool shown = false;
    guint showTimer = 0;
    bool closing = false;
    bool closeHookOwed = false;  // the close hook found no thread; takeDown runs it
    gint64 lastPageLoss = 0;  // monotonic microseconds; 0 while the page was never lost
    std::optional<std::string> failure;
    std::map<uint64_t, PendingReply> replies;
    uint64_t nextReplyId = 1;
};

// Any thread. The queue onto the main thread, for the run-time handle.
inline MainThread& windowQueue(Shell& shell) { return shell.main; }

// Every function below runs on the main thread only.

// window.cpp
std::optional<std::string> createWindow(Shell& shell);
void showWindow(Shell& shell);
void setWindowPosition(Shell& shell, int64_t x, int64_t y);
WindowPosition windowPosition(Shell& shell);
void setWindowKeepAbove(Shell& shell, bool on);
void startWindowMove(Shell& shell);
void forgetPress(Shell& shell);

// webview.cpp
// Makes the web view and starts loading the page; the view is not yet in
// any window. placeWebView puts it into the window; dropUnplacedWebView
// ends a view that never got there.
std::optional<std::string> createWebView(Shell& shell);
void placeWebView(Shell& shell);
void dropUnplacedWebView(Shell& shell);

// scheme.cpp
void registerPageScheme(Shell& shell, WebKitWebContext* context);

// bridge.cpp
std::optional<std::string> installBridge(Shell& shell, WebKitUserContentManager* manager);
void deliverEvent(Shell& shell, const std::string& name);
void extensionReported(Shell& shell);
void extensionLost(Shell& shell);
void pageDocumentChanged(Shell& shell);
void dropPendingReplies(Shell& shell);

// run.cpp
void requestClose(Shell& shell);
void failRun(Shell& shell, std::string error);

}  // namespace shell::gtk
