#include "platform/windows/notify_seam.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

constexpr UINT balloonCallback = WM_APP + 1;
constexpr UINT_PTR giveUpTimer = 1;
// The system shows a balloon for a few seconds and reports its end; should it
// report nothing, the icon goes after this long anyway.
constexpr UINT giveUpMs = 30000;

LRESULT CALLBACK balloonWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const bool balloonDone =
        msg == balloonCallback &&
        (LOWORD(lp) == NIN_BALLOONTIMEOUT || LOWORD(lp) == NIN_BALLOONUSERCLICK || LOWORD(lp) == NIN_BALLOONHIDE);
    if (balloonDone || (msg == WM_TIMER && wp == giveUpTimer)) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

const wchar_t* balloonWindowClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = balloonWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VantrelBalloon";
        return RegisterClassExW(&wc);
    }();
    return atom ? MAKEINTATOM(atom) : nullptr;
}

void copyText(wchar_t* dst, size_t capacity, const std::wstring& src) {
    const size_t n = std::min(src.size(), capacity - 1);
    src.copy(dst, n);
    dst[n] = L'\0';
}

// Owns one notification area icon for as long as its balloon shows, then
// removes it.
void showBalloon(std::wstring title, std::wstring body) {
    const wchar_t* cls = balloonWindowClass();
    if (!cls) return;
    // A message-only window: it receives the balloon's messages and is never
    // seen.
    const HWND hwnd =
        CreateWindowExW(0, cls, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return;

    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = 1;
    // No NIF_ICON: the notification carries no icon of its own.
    data.uFlags = NIF_MESSAGE | NIF_INFO;
    data.uCallbackMessage = balloonCallback;
    copyText(data.szInfoTitle, std::size(data.szInfoTitle), title);
    copyText(data.szInfo, std::size(data.szInfo), body);
    data.dwInfoFlags = NIIF_NONE | NIIF_NOSOUND;

    if (notifyIconCall()(NIM_ADD, &data)) {
        SetTimer(hwnd, giveUpTimer, giveUpMs, nullptr);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        NOTIFYICONDATAW gone{};
        gone.cbSize = sizeof gone;
        gone.hWnd = hwnd;
        gone.uID = 1;
        notifyIconCall()(NIM_DELETE, &gone);
    } else {
        DestroyWindow(hwnd);
    }
}

}  // namespace

NotifyIconCall& notifyIconCall() {
    static NotifyIconCall call = Shell_NotifyIconW;
    return call;
}

void showDesktopNotification(const std::string& title, const std::string& body) {
    // The balloon lives on a thread of its own so the caller does not wait for
    // it, and detached so that the program's end never waits for it either.
    try {
        std::thread(showBalloon, widen(title), widen(body)).detach();
    } catch (const std::system_error&) {
        // No thread, no notification; the failure is dropped.
    }
}
