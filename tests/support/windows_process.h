#pragma once
// Processes and paths for the Windows tests, which run under Wine.
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/wide_text.h"

// A build-tree path (a Unix path) as Wine's programs see it: Wine maps the
// Unix root to drive Z:.
inline std::wstring fromBuildTree(const std::string& unixPath) {
    std::wstring p = L"Z:" + widen(unixPath);
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    return p;
}

// A started process; waited for (boundedly) and closed at the end of scope.
class Process {
public:
    // environment: entries "NAME=value"; empty means this process's own.
    Process(const std::wstring& program, const std::wstring& args, const std::vector<std::wstring>& environment = {},
            const std::wstring& cwd = {}, HANDLE stdHandle = nullptr) {
        std::wstring commandLine = L"\"" + program + L"\"" + (args.empty() ? L"" : L" " + args);
        std::wstring block;
        for (const auto& e : environment) block += e + L'\0';
        block += L'\0';
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (stdHandle) {
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = si.hStdOutput = si.hStdError = stdHandle;
        }
        started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, stdHandle != nullptr,
                                  CREATE_UNICODE_ENVIRONMENT, environment.empty() ? nullptr : block.data(),
                                  cwd.empty() ? nullptr : cwd.c_str(), &si, &pi_);
        EXPECT_TRUE(started_) << narrow(program) << " did not start: " << GetLastError();
    }
    ~Process() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }
    HANDLE handle() const { return pi_.hProcess; }
    // The exit status, or none when it is still running after limit.
    std::optional<DWORD> wait(std::chrono::milliseconds limit) {
        if (!started_ || WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION pi_{};
};

// This process's environment without the entries whose names are given
// (compared without regard to case).
inline std::vector<std::wstring> environmentWithout(std::initializer_list<const wchar_t*> names) {
    std::vector<std::wstring> out;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        const std::wstring entry(p);
        const std::wstring name = entry.substr(0, entry.find(L'=', 1));
        bool drop = false;
        for (const wchar_t* n : names) drop = drop || CompareStringOrdinal(name.c_str(), -1, n, -1, TRUE) == CSTR_EQUAL;
        if (!drop) out.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
    return out;
}
