// Whether anybody can see the window, and whether Windows asks for less
// work: the session's lock (WTSRegisterSessionNotification), the console
// display switched off (its power setting) and battery saver (the system's
// power status, and its power setting for changes). Each reaches the run
// state as a message to the window (shell/system_state.h).
#include "shell/win32/win32_run_state.h"

namespace shell::win32 {
namespace {

// {6FE69556-704A-47A0-8F24-C28D936FDA47}: 0 off, 1 on, 2 dimmed.
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
// {E00958C0-C213-4ACE-AC77-FECCED2EEEA5}: battery saver, 0 off, 1 on.
constexpr GUID kPowerSavingStatus = {0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};

// wtsapi32.h's NOTIFY_FOR_THIS_SESSION: the messages of our own session only.
constexpr DWORD kNotifyForThisSession = 0;

using RegisterSessionFn = BOOL(WINAPI*)(HWND, DWORD);
using UnregisterSessionFn = BOOL(WINAPI*)(HWND);

// wtsapi32 is no known DLL: loaded from System32 by name only, never from
// the program's or the working folder; looked up once.
HMODULE sessionLibrary() {
    static HMODULE library = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library;
}

template <class Fn>
Fn sessionFunction(const char* name) {
    HMODULE library = sessionLibrary();
    return library != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

DWORD settingValue(const POWERBROADCAST_SETTING& setting) {
    DWORD value = 0;
    if (setting.DataLength >= sizeof value) CopyMemory(&value, setting.Data, sizeof value);
    return value;
}

}  // namespace

void startSystemWatch(Win32RunState& run) {
    if (run.window == nullptr) return;
    if (auto reg = sessionFunction<RegisterSessionFn>("WTSRegisterSessionNotification")) {
        run.sessionNotified = reg(run.window, kNotifyForThisSession) != FALSE;
    }
    run.displayNotify =
        RegisterPowerSettingNotification(run.window, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
    run.saverNotify = RegisterPowerSettingNotification(run.window, &kPowerSavingStatus, DEVICE_NOTIFY_WINDOW_HANDLE);
    // The display's state arrives on registering; battery saver's may not on
    // older systems, so it is read once here.
    SYSTEM_POWER_STATUS status{};
    if (GetSystemPowerStatus(&status)) {
        // The member that later headers call SystemStatusFlag.
        run.systemPowerSaver((status.Reserved1 & SYSTEM_STATUS_FLAG_POWER_SAVING_ON) != 0);
    }
}

void stopSystemWatch(Win32RunState& run) {
    if (run.sessionNotified) {
        if (auto unreg = sessionFunction<UnregisterSessionFn>("WTSUnRegisterSessionNotification")) unreg(run.window);
        run.sessionNotified = false;
    }
    for (HPOWERNOTIFY* notify : {&run.displayNotify, &run.saverNotify}) {
        if (*notify != nullptr) UnregisterPowerSettingNotification(*notify);
        *notify = nullptr;
    }
}

bool systemMessage(Win32RunState& run, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WTSSESSION_CHANGE) {
        if (wParam == WTS_SESSION_LOCK || wParam == WTS_SESSION_UNLOCK) {
            run.systemHidden(HiddenCause::SessionLocked, wParam == WTS_SESSION_LOCK);
        }
        return true;
    }
    if (message != WM_POWERBROADCAST || wParam != PBT_POWERSETTINGCHANGE || lParam == 0) return false;
    const auto& setting = *reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    if (IsEqualGUID(setting.PowerSetting, kConsoleDisplayState)) {
        run.systemHidden(HiddenCause::DisplayOff, settingValue(setting) == 0);
    } else if (IsEqualGUID(setting.PowerSetting, kPowerSavingStatus)) {
        run.systemPowerSaver(settingValue(setting) != 0);
    }
    return true;
}

}  // namespace shell::win32
