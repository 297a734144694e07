#include "platform/windows/transparency_seam.h"

#include "contracts/window_identity.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

using FindWindowProc = HWND(WINAPI*)(LPCWSTR, LPCWSTR);
using SetCompositionProc = BOOL(WINAPI*)(HWND, windowCompositionAttribData*);

struct Procedures {
    FindWindowProc findWindow = nullptr;
    SetCompositionProc setComposition = nullptr;
};

// SetWindowCompositionAttribute is not in any import library, so both come
// from user32 by name, on first use; they stay for the life of the process.
const Procedures& procedures() {
    static const Procedures procs = [] {
        Procedures p;
        if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
            p.findWindow =
                reinterpret_cast<FindWindowProc>(reinterpret_cast<void*>(GetProcAddress(user32, "FindWindowW")));
            p.setComposition = reinterpret_cast<SetCompositionProc>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
        }
        return p;
    }();
    return procs;
}

}  // namespace

TransparencyObserver& transparencyObserver() {
    static TransparencyObserver observer;
    return observer;
}

void applyTrueTransparency() {
    const Procedures& procs = procedures();
    // Every Windows the manifest names has both; elsewhere there is no blur
    // to undo.
    if (!procs.findWindow || !procs.setComposition) return;

    const std::wstring className = widen(mainWindowClass);
    const std::wstring title = widen(mainWindowTitle);
    const HWND hwnd = procs.findWindow(className.c_str(), title.c_str());
    if (!hwnd) return;

    accentPolicy policy{.AccentState = accentDisabled, .AccentFlags = 0, .GradientColor = 0, .AnimationId = 0};
    windowCompositionAttribData data{.Attrib = accentPolicyAttribute, .PvData = &policy, .CbData = sizeof policy};
    const auto& observer = transparencyObserver();
    if (observer.before) observer.before(hwnd, data);
    // Failure changes nothing worth reporting: the window keeps the backdrop
    // the shell gave it.
    const BOOL result = procs.setComposition(hwnd, &data);
    if (observer.after) observer.after(result);
}
