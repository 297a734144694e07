#pragma once
// A run's state on Win32, shared by the Win32 implementation's files: the
// shared run state and what Win32 and WebView2 add to it. Everything below the "window thread
// only" line is touched on the window's own thread alone (the thread that
// called run()); tasks reach it through `main`.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/drag.h"
#include "shell/page_loss.h"
#include "shell/run_state.h"
#include "shell/win32/com.h"
#include "shell/win32/webview2.h"
#include "shell/work_queue.h"

namespace shell::win32 {

// Messages the window handles besides the system's.
inline constexpr UINT kDrainMessage = WM_APP + 1;  // the work queue has work
inline constexpr UINT kMoveMessage = WM_APP + 2;   // the page asks to drag the window
inline constexpr UINT_PTR kShowTimer = 1;

// Made with make_shared: the runtime's completions hold it weakly, since
// they may arrive after the run is over.
struct Win32RunState final : RunState, std::enable_shared_from_this<Win32RunState> {
    explicit Win32RunState(Options opts);

    std::unique_ptr<WorkQueue> main;  // made once the window exists

    // ---- window thread only ----
    HWND window = nullptr;
    // The loader beside the executable or the installed runtime's client
    // library; one of the two ways to make the environment is set.
    HMODULE runtimeLibrary = nullptr;
    wv2::CreateEnvironmentWithOptionsFn createWithLoader = nullptr;
    wv2::CreateEnvironmentInternalFn createWithRuntime = nullptr;
    int runtimeKind = wv2::kInstalledRuntime;  // for createWithRuntime
    std::wstring userDataFolder;               // the runtime's profile; empty when there is none
    bool environmentRetried = false;           // a failed start is tried once more
    ComPtr<wv2::Environment> environment;
    ComPtr<wv2::Controller> controller;
    ComPtr<wv2::WebView> view;
    DragGesture drag;
    UnresponsivePageRule unresponsive;
    // system_watch.cpp
    bool sessionNotified = false;
    HPOWERNOTIFY displayNotify = nullptr;
    HPOWERNOTIFY saverNotify = nullptr;

protected:
    std::optional<std::string> bringUp() override;
    void turnLoop() override;
    bool postToWindowThread(std::function<void()> fn) override { return main && main->post(std::move(fn)); }
    bool runOnWindowThread(const std::function<void()>& fn) override { return main && main->runAndWait(fn); }
    std::optional<WindowPosition> windowPlace() override;
    void placeWindow(int64_t x, int64_t y) override;
    void keepWindowAbove(bool on) override;
    void closeWindowThread() override {
        if (main) main->close();
    }
    void endLoop() override { PostQuitMessage(0); }
    bool revealWindow() override;
    void releaseWindow() override;
    void deliverToPage(const std::string& name) override;
    // Out of the web view's callback first: the move loop runs until the
    // button is released.
    void beginWindowMove() override { PostMessageW(window, kMoveMessage, 0, 0); }
    void openInBrowser(const std::string& url) override;
};

// Every function below runs on the window thread only.

// window.cpp
std::optional<std::string> createWindow(Win32RunState& run);
void startWindowMove(Win32RunState& run);
void destroyWindow(Win32RunState& run);

// system_watch.cpp: the session's lock, the display's power and battery
// saver, from the window's making to its end.
void startSystemWatch(Win32RunState& run);
void stopSystemWatch(Win32RunState& run);
// True when the message was one of those; the window answers it with 0.
bool systemMessage(Win32RunState& run, UINT message, WPARAM wParam, LPARAM lParam);

// runtime_loader.cpp
// Takes the working directory and the PATH out of the process's DLL search,
// before anything is loaded by name.
void makeDllSearchSafe();
// Finds the runtime and loads its code, and where its profile goes; when
// there is none to be used, gives the error that ends the run and, when
// message is given, what to tell the user.
std::optional<std::string> findRuntime(Win32RunState& run, std::wstring* message);
// The same, telling the user where to get a runtime when none serves.
std::optional<std::string> loadRuntime(Win32RunState& run);

// environment_options.cpp
// Asks for targetVersion and passes browserArguments; language and every
// other text stay unset (null), leaving them to the runtime.
ComPtr<wv2::EnvironmentOptions> makeEnvironmentOptions(std::wstring_view targetVersion,
                                                       std::wstring_view browserArguments);

// webview.cpp
// Starts creating the web view; it comes up later on the window thread, or
// the run fails.
std::optional<std::string> createWebView(Win32RunState& run);
void fitWebView(Win32RunState& run);
void closeWebView(Win32RunState& run);

// bridge.cpp
void installBridge(Win32RunState& run);
void deliverEvent(Win32RunState& run, const std::string& name);

}  // namespace shell::win32
