// A library named like the web-view loader, put into the working directory
// by the runtime-finder test. A program that searches the working directory
// loads it; loading it leaves a marker file there, which the test looks for.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE marker = CreateFileW(L"planted-loader-was-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    return TRUE;
}

// The loader's entry points, so that a program that finds them goes on and
// the marker is not the only trace.
extern "C" __declspec(dllexport) HRESULT WINAPI
    CreateCoreWebView2EnvironmentWithOptions(LPCWSTR, LPCWSTR, void*, void*) {
    return E_FAIL;
}
extern "C" __declspec(dllexport) HRESULT WINAPI GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* version) {
    if (version != nullptr) *version = nullptr;
    return E_FAIL;
}
