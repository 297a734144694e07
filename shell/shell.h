#pragma once
// The desktop web-view window shell: one window holding one web view that
// shows the embedded page, binds the host's methods for the page to call,
// carries host events to the page and offers window operations to the host
// through the window control (contracts/window_control.h). The life cycle of
// a run is shared (run_state.h); the window and the web view have one
// implementation per platform: shell/gtk/ (GTK 3 + WebKitGTK) and
// shell/win32/ (Win32 + WebView2).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "contracts/calls.h"
#include "contracts/window_control.h"
#include "shell/embedded_file.h"

namespace shell {

struct Rgba {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
};

struct Options {
    // Names the program to the desktop: the window's class and icon name,
    // matching the installed desktop entry and icon.
    std::string appId;
    std::string title;
    int width = 800;  // device-independent pixels
    int height = 600;
    bool frameless = false;
    bool resizable = true;
    bool alwaysOnTop = false;
    // Behind the page; an alpha below 255 makes the window translucent where
    // the page paints nothing (with a compositor; black without one).
    Rgba background;
    // The site the page is served from; must hold "/index.html".
    std::span<const EmbeddedFile> pageFiles;
    // Called once, on a task of its own, after the window exists.
    std::function<void(std::shared_ptr<WindowControl>)> onStartup;
    // Called on a task of its own when the window is closed or the page asks
    // to quit; true keeps the window open, false lets the run end.
    std::function<bool(std::shared_ptr<WindowControl>)> onBeforeClose;
    // The methods the page may call, each run on a task of its own.
    BindingTable bindings;
};

// Main thread of the process only, once. Opens the window and runs until the
// program is to end. Gives the error that ended it (no display, the web view
// failing), or none after a normal close. Once it has returned, nothing that
// it started touches the window, the web view or the hooks' and bindings'
// objects any more; window controls stay safe to call: they change nothing,
// and get-position gives the window's last place.
std::optional<std::string> run(Options options);

}  // namespace shell
