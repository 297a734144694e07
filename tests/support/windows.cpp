// The helpers' Windows half.
#include <windows.h>

#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "text/wide_text.h"

TempDir::TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id keeps test programs apart and the serial keeps folders within one apart: the
    // second of process 812 ends in 812-2.
    static int serial = 0;
    path_ = std::filesystem::path(base) /
            (L"vantrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
    std::filesystem::create_directories(path_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const std::wstring wideName = widen(name_);
    // Room for the longest value Windows allows, 32767 characters and the terminator.
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buf, 32768);
    if (n || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = narrow(std::wstring_view(buf, n));
    // A null value removes the variable.
    SetEnvironmentVariableW(wideName.c_str(), value ? widen(value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr); }
