#include "platform/windows/reexec_environment.h"

#include <windows.h>

#include <string_view>

#include "platform/platform.h"

namespace {

std::wstring_view nameOf(std::wstring_view entry) {
    const size_t eq = entry.find(L'=', 1);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

bool sameName(std::wstring_view a, std::wstring_view b) {
    // Ordinal and case-insensitive, as the system itself compares names.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool hasValue(const wchar_t* name) {
    wchar_t one[2];
    // 0 both when the variable is unset and when its value is empty.
    return GetEnvironmentVariableW(name, one, 2) != 0;
}

std::vector<std::wstring> currentEnvironment() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    for (const wchar_t* p = block; *p; p += entries.back().size() + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
    return entries;
}

bool executablePath(std::wstring& path) {
    path.resize(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return false;
        if (n < path.size()) {
            path.resize(n);
            return true;
        }
        if (path.size() >= 32768) return false;  // longer than any Windows path
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::vector<std::wstring> childEnvironment(const std::vector<std::wstring>& current,
                                           const std::vector<std::wstring>& extra) {
    std::vector<std::wstring> all = current;
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<std::wstring> kept;
    for (size_t i = 0; i < all.size(); ++i) {
        bool replacedLater = false;
        for (size_t j = i + 1; j < all.size() && !replacedLater; ++j)
            replacedLater = sameName(nameOf(all[i]), nameOf(all[j]));
        if (!replacedLater) kept.push_back(all[i]);
    }
    return kept;
}

std::wstring environmentBlock(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    // An empty block still needs its two terminating NULs.
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

void maybeReexec() {
    if (hasValue(browserArgumentsName) || hasValue(reexecMarkerName)) return;
    std::wstring exe;
    if (!executablePath(exe)) return;

    const std::wstring block = environmentBlock(childEnvironment(
        currentEnvironment(),
        {std::wstring(browserArgumentsName) + L"=" + browserArgumentsValue, std::wstring(reexecMarkerName) + L"=1"}));

    // The child gets the null device for all three standard handles; they are
    // the only handles this early process has marked inheritable.
    SECURITY_ATTRIBUTES inheritable{
        .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;

    // The program path alone, so none of this process's arguments are passed on.
    std::wstring commandLine = L"\"" + exe + L"\"";
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                        const_cast<wchar_t*>(block.c_str()), nullptr, &si, &pi);
    CloseHandle(nul);
    if (!started) return;  // carry on here, without the switches
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ExitProcess(0);
}
