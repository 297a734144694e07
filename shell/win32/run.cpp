// The run: find the web-view runtime, bring up the window and the web view,
// call the hooks, turn the message loop until the close is let through, and
// take everything down so that nothing started here outlives the run.
#include <objbase.h>

#include "shell/page_source.h"
#include "shell/win32/win32_run_state.h"

namespace shell::win32 {
namespace {

// COM for this thread: the web view calls back on the thread that made it,
// which must be a single-threaded apartment turning a message loop.
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace

Win32RunState::Win32RunState(Options opts) : RunState(std::move(opts), kHttpsPageOrigin) {}

void Win32RunState::releaseWindow() {
    stopSystemWatch(*this);
    closeWebView(*this);
    destroyWindow(*this);
}

std::optional<std::string> Win32RunState::bringUp() {
    if (auto error = createWindow(*this)) return error;
    HWND made = window;
    main = std::make_unique<WorkQueue>([made] { PostMessageW(made, kDrainMessage, 0, 0); });
    startSystemWatch(*this);
    return createWebView(*this);
}

void Win32RunState::turnLoop() {
    SetTimer(window, kShowTimer, static_cast<UINT>(kShowAtTheLatest.count()), nullptr);
    // A quit asked for before the loop turns is already in the queue.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace shell::win32

// The platform's entry point (shell.h).
std::optional<std::string> shell::run(Options options) {
    win32::makeDllSearchSafe();
    if (!holdsDocument(options.pageFiles)) return std::string("the page files hold no /index.html");
    const win32::ComApartment apartment;
    if (FAILED(apartment.result())) return std::string("cannot prepare COM for the window's thread");

    auto run = std::make_shared<win32::Win32RunState>(std::move(options));
    if (auto error = win32::loadRuntime(*run)) return error;

    return RunState::drive(run);
}
