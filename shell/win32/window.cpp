// The top-level window: its class and look, its size in the monitor's
// pixels, its place on screen, keep-above, and moving it when the page is
// dragged.
#include <dwmapi.h>

#include <chrono>
#include <vector>

#include "contracts/window_identity.h"
#include "shell/placement.h"
#include "shell/win32/win32_run_state.h"
#include "text/wide_text.h"

namespace shell::win32 {
namespace {

constexpr UINT kDefaultDpi = 96;

// Per-monitor DPI functions arrived with Windows 10; older systems scale by
// the system DPI. Looked up once, by name, so the program still starts there.
template <class Fn>
Fn user32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

void becomeDpiAware() {
    // The manifest says the same; this covers a program started without it.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    static const auto setContext = user32Function<SetContextFn>("SetProcessDpiAwarenessContext");
    const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
    if (setContext != nullptr) setContext(perMonitorV2);
}

UINT dpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    UINT dpi = getDpi != nullptr && window != nullptr ? getDpi(window) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi != 0 ? dpi : kDefaultDpi;
}

SIZE scaledSize(const Options& options, UINT dpi) {
    return {MulDiv(options.width, static_cast<int>(dpi), kDefaultDpi),
            MulDiv(options.height, static_cast<int>(dpi), kDefaultDpi)};
}

bool wantsTranslucency(const Win32RunState& run) { return run.options.background.a < 255; }

// The session is ending: Windows ends the process soon after this message
// has been answered, so the ordinary close (and with it the saved place) runs
// now, the messages it needs still turning here, for as long as Windows
// waits for a program before ending it anyway.
void closeForSessionEnd(Win32RunState& run) {
    run.requestClose();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!run.quitting && std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (!run.quitting && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));  // for the run's own loop
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* run = reinterpret_cast<Win32RunState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (run == nullptr) return DefWindowProcW(window, message, wParam, lParam);

    if (systemMessage(*run, message, wParam, lParam)) return message == WM_POWERBROADCAST ? TRUE : 0;

    switch (message) {
        case kDrainMessage:
            if (run->main) run->main->drain();
            return 0;
        case kMoveMessage: startWindowMove(*run); return 0;
        case WM_CLOSE:
            // The close waits for the before-close hook on a task; the window
            // stays until that hook lets it go.
            run->requestClose();
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) closeForSessionEnd(*run);
            return 0;
        case WM_TIMER:
            if (wParam == kShowTimer) {
                KillTimer(window, kShowTimer);
                run->show();
                return 0;
            }
            break;
        case WM_SIZE: fitWebView(*run); return 0;
        case WM_MOVE:
            if (run->controller) run->controller->lpVtbl->NotifyParentWindowPositionChanged(run->controller.get());
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: take the size Windows
            // suggests, which keeps the same device-independent size.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Black is what the desktop compositor shows as clear where the frame
            // is extended over the window; the web view paints on top.
            RECT client;
            GetClientRect(window, &client);
            const Rgba& bg = run->options.background;
            HBRUSH brush = wantsTranslucency(*run) ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                                   : CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            if (!wantsTranslucency(*run)) DeleteObject(brush);
            return 1;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

BOOL CALLBACK collectWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcWork;
        reinterpret_cast<std::vector<ScreenRect>*>(data)->push_back(
            {r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
    return TRUE;
}

}  // namespace

std::optional<std::string> createWindow(Win32RunState& run) {
    const Options& o = run.options;
    static const std::wstring className = widen(mainWindowClass);
    becomeDpiAware();
    HINSTANCE instance = GetModuleHandleW(nullptr);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The executable's own icon group, when it carries one.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = className.c_str();
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return "cannot register the window class";
    }

    // Frameless and fixed in size: a plain popup has neither caption nor
    // sizing border.
    const DWORD style =
        o.frameless ? WS_POPUP
                    : (o.resizable ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
    const DWORD exStyle = o.alwaysOnTop ? WS_EX_TOPMOST : 0;

    // Placed in the middle of the primary monitor's work area until the
    // start-up hook moves it.
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const SIZE size = scaledSize(o, dpiOf(nullptr));
    const std::wstring title = widen(o.title);
    run.window = CreateWindowExW(exStyle, className.c_str(), title.c_str(), style | WS_CLIPCHILDREN,
                                 work.left + (work.right - work.left - size.cx) / 2,
                                 work.top + (work.bottom - work.top - size.cy) / 2, size.cx, size.cy, nullptr, nullptr,
                                 instance, &run);
    if (run.window == nullptr) return "cannot create the window";

    // The monitor it landed on may scale differently from the system.
    const SIZE actual = scaledSize(o, dpiOf(run.window));
    if (actual.cx != size.cx || actual.cy != size.cy) {
        SetWindowPos(run.window, nullptr, 0, 0, actual.cx, actual.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    if (wantsTranslucency(run)) {
        // The frame extended over the whole window lets the compositor show
        // the desktop wherever the page leaves the window clear.
        const MARGINS whole{-1, -1, -1, -1};
        DwmExtendFrameIntoClientArea(run.window, &whole);
    }
    return std::nullopt;
}

bool Win32RunState::revealWindow() {
    if (window == nullptr) return false;
    KillTimer(window, kShowTimer);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    if (controller) controller->lpVtbl->put_IsVisible(controller.get(), TRUE);
    return true;
}

void Win32RunState::placeWindow(int64_t x, int64_t y) {
    if (window == nullptr) return;
    RECT frame;
    if (!GetWindowRect(window, &frame)) return;
    std::vector<ScreenRect> workAreas;
    EnumDisplayMonitors(nullptr, nullptr, collectWorkArea, reinterpret_cast<LPARAM>(&workAreas));
    if (!isReachablePlacement(x, y, frame.right - frame.left, frame.bottom - frame.top, workAreas)) return;
    SetWindowPos(window, nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<WindowPosition> Win32RunState::windowPlace() {
    RECT frame;
    if (window == nullptr || !GetWindowRect(window, &frame)) return std::nullopt;
    return WindowPosition{frame.left, frame.top};
}

void Win32RunState::keepWindowAbove(bool on) {
    if (window == nullptr) return;
    SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void startWindowMove(Win32RunState& run) {
    if (run.window == nullptr) return;
    // The page's press is the web view's: the move starts only while the
    // primary button (the left one unless the user swapped them) is still
    // down, from where the pointer is now.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) != 0) {
        POINT cursor{};
        GetCursorPos(&cursor);
        run.drag.pressed(
            {1, static_cast<double>(cursor.x), static_cast<double>(cursor.y), static_cast<uint32_t>(GetMessageTime())});
    }
    const auto press = run.drag.takeMoveStart();
    if (!press) return;
    // The system's own move loop, as if the caption were pressed; it
    // returns once the button is released.
    ReleaseCapture();
    SendMessageW(run.window, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(static_cast<int>(press->rootX), static_cast<int>(press->rootY)));
    run.drag.released(1);
}

void destroyWindow(Win32RunState& run) {
    if (run.window == nullptr) return;
    // No message reaches the shell any more, whatever is still queued.
    SetWindowLongPtrW(run.window, GWLP_USERDATA, 0);
    DestroyWindow(run.window);
    run.window = nullptr;
    UnregisterClassW(widen(mainWindowClass).c_str(), GetModuleHandleW(nullptr));
}

}  // namespace shell::win32
