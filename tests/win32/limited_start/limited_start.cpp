// Starts a program the way a user's desktop starts it under UAC: with the
// limited token linked to this (elevated) one, which is what Wine gives
// every process. The program inherits the environment, the working
// directory and the standard handles; the exit status is the program's.
//   limited_start.exe PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HANDLE own = nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    HANDLE limited = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &own) ||
        !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size) ||
        !DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                          &limited)) {
        std::fprintf(stderr, "limited_start: no limited token (error %lu)\n", GetLastError());
        return 3;
    }
    // The command line after this program's own name, as it was given.
    std::wstring line = GetCommandLineW();
    const std::wstring self = argv[0];
    std::size_t cut = line.find(self);
    cut = cut == std::wstring::npos ? 0 : cut + self.size();
    if (cut < line.size() && line[cut] == L'"') ++cut;
    std::wstring rest = line.substr(cut);
    while (!rest.empty() && rest.front() == L' ') rest.erase(rest.begin());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(limited, nullptr, rest.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &process)) {
        std::fprintf(stderr, "limited_start: cannot start (error %lu)\n", GetLastError());
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 3;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
