// Finding the web-view runtime and loading its code, as Microsoft's loader
// finds it. Two roads: a WebView2Loader.dll beside the executable (for
// whoever ships one; it applies the overrides below itself) and, without
// one, a runtime found here, whose client library is loaded directly: a
// Fixed Version runtime that the user's environment or an administrator's
// policy names, or else an installed one found through the registration its
// updater writes, channel by channel. Either way code is loaded by full path
// only: a DLL planted in the working directory or on the PATH is never
// picked up.
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "shell/win32/runtime_version.h"
#include "shell/win32/win32_run_state.h"
#include "text/wide_text.h"

namespace shell::win32 {
namespace {

constexpr wchar_t kUpdaterKey[] = L"Software\\Microsoft\\EdgeUpdate\\";
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// RegGetValueW ends the text for us even where the stored value lacks its
// NUL; the size may grow between the two calls, so ask again then. None
// when the key or value is missing or of another type.
std::optional<std::wstring> registryText(HKEY root, REGSAM view, const std::wstring& key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::wstring> value;
    DWORD bytes = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) break;
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status == ERROR_SUCCESS) {
            text.resize(wcsnlen(text.c_str(), text.size()));
            value = std::move(text);
        }
        break;
    }
    RegCloseKey(opened);
    return value;
}

std::optional<DWORD> registryNumber(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

RuntimeRegistration readRegistration(const RuntimeChannel& channel, const char* hive, HKEY root, REGSAM view) {
    const std::wstring id(channel.clientId);
    const std::wstring clients = std::wstring(kUpdaterKey) + L"Clients\\" + id;
    const std::wstring clientState = std::wstring(kUpdaterKey) + L"ClientState\\" + id;
    RuntimeRegistration registration;
    registration.hive = hive;
    registration.channel = std::string(channel.name);
    registration.pv = narrow(registryText(root, view, clients, L"pv").value_or(L""));
    registration.location = registryText(root, view, clients, L"location").value_or(L"");
    registration.ebWebView = registryText(root, view, clientState, L"EBWebView").value_or(L"");
    return registration;
}

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The folder and the file name of a full path.
std::pair<std::wstring, std::wstring> splitPath(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {std::wstring(), path};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

// A process running elevated takes no override that a standard user could
// set: neither the WEBVIEW2_ environment variables nor policy under HKCU,
// only the machine's policy. (The runtime does the same; here it also keeps
// an elevated process from loading code from a folder the user named.)
bool runningElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

std::optional<std::wstring> environmentText(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;  // unset or empty: the same to the loader
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// One loader override: where it was found (for messages) and its text.
struct Override {
    std::string from;
    std::wstring text;
};

// The policy named policy for this program: the machine's before the
// user's, and in each a value named by the executable's file name before
// one named "*" (which serves every program). Programs without an
// application user model id, like this one, have no value of their own
// beyond those two.
std::optional<Override> policyOverride(const wchar_t* policy, const std::wstring& executableName, bool elevated) {
    const std::wstring key = std::wstring(kPolicyKey) + policy;
    const struct {
        const char* hive;
        HKEY root;
    } roots[] = {{"HKLM", HKEY_LOCAL_MACHINE}, {"HKCU", HKEY_CURRENT_USER}};
    for (const auto& root : roots) {
        if (elevated && root.root == HKEY_CURRENT_USER) continue;
        for (const std::wstring& name : {executableName, std::wstring(L"*")}) {
            std::optional<std::wstring> text = registryText(root.root, 0, key, name.c_str());
            if (!text) {
                // A search-order policy may be a number.
                if (const auto number = registryNumber(root.root, key, name.c_str())) text = std::to_wstring(*number);
            }
            if (text && !text->empty()) {
                return Override{std::string(root.hive) + " policy " + narrow(policy) + " (" + narrow(name) + ")",
                                std::move(*text)};
            }
        }
    }
    return std::nullopt;
}

// The environment variable first, then the policy.
std::optional<Override> loaderOverride(const wchar_t* variable, const wchar_t* policy,
                                       const std::wstring& executableName, bool elevated) {
    if (!elevated) {
        if (auto text = environmentText(variable)) return Override{narrow(variable), std::move(*text)};
    }
    return policy != nullptr ? policyOverride(policy, executableName, elevated) : std::nullopt;
}

struct LoaderOverrides {
    std::optional<Override> browserFolder;
    std::optional<Override> userDataFolder;
    bool leastStableFirst = false;
};

LoaderOverrides readOverrides(const std::wstring& executableName) {
    const bool elevated = runningElevated();
    LoaderOverrides overrides;
    overrides.browserFolder =
        loaderOverride(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", executableName, elevated);
    overrides.userDataFolder =
        loaderOverride(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", executableName, elevated);
    // The release channel preference and its successor, the channel search
    // kind: 1 searches the least stable channel first.
    auto search =
        loaderOverride(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", executableName, elevated);
    if (!search) {
        search = loaderOverride(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", executableName, elevated);
    }
    overrides.leastStableFirst = search && search->text == L"1";
    return overrides;
}

// The user's local application data, where the runtime keeps this
// program's profile (caches, the browser's own state) rather than beside
// the executable, which may lie where the user cannot write.
std::wstring defaultUserDataFolder() {
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local != nullptr &&
        *local != L'\0') {
        folder = std::wstring(local) + L"\\kelm-vantrel\\WebView2";
    }
    CoTaskMemFree(local);
    return folder;
}

// Loads the library at a full path; what it needs in turn comes from its own
// folder or System32. A system too old for the search flags (Windows 7
// without its 2011 loader update) answers ERROR_INVALID_PARAMETER: there the
// full path with the altered search order does the same job.
HMODULE loadByFullPath(const std::wstring& path) {
    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

std::string lastErrorText(const char* what, const std::wstring& path) {
    char code[16];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(GetLastError()));
    return std::string(what) + " " + narrow(path) + " (error " + code + ")";
}

template <class Fn>
Fn exported(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Why the runtime cannot be used: the error that ends the run and what the
// user is told.
struct Refusal {
    std::string error;
    RuntimeChoice choice;
};

std::optional<Refusal> refused(std::string error) { return Refusal{std::move(error), {}}; }

std::optional<Refusal> loadBesideExecutable(Win32RunState& run, const std::wstring& path) {
    run.runtimeLibrary = loadByFullPath(path);
    if (run.runtimeLibrary == nullptr) return refused(lastErrorText("cannot load the WebView2 loader", path));
    const auto version =
        exported<wv2::GetAvailableBrowserVersionStringFn>(run.runtimeLibrary, wv2::kBrowserVersionExport);
    run.createWithLoader =
        exported<wv2::CreateEnvironmentWithOptionsFn>(run.runtimeLibrary, wv2::kCreateEnvironmentExport);
    CoTaskText installed;
    if (version == nullptr || run.createWithLoader == nullptr)
        return refused("the WebView2 loader lacks its entry points");
    if (FAILED(version(nullptr, installed.put())) || installed.view().empty()) {
        return refused("the WebView2 runtime is not installed");
    }
    if (!isSupportedRuntimeVersion(narrow(installed.view()))) {
        return refused("the WebView2 runtime " + narrow(installed.view()) + " is older than " +
                       std::string(kMinimumRuntimeVersion));
    }
    return std::nullopt;
}

// The runtime's client library at path, started with the given kind.
std::optional<Refusal> loadClientLibrary(Win32RunState& run, const std::wstring& path, int kind,
                                         const std::string& what) {
    run.runtimeLibrary = loadByFullPath(path);
    if (run.runtimeLibrary == nullptr)
        return refused(lastErrorText("cannot load the WebView2 runtime's library", path));
    run.createWithRuntime =
        exported<wv2::CreateEnvironmentInternalFn>(run.runtimeLibrary, wv2::kCreateEnvironmentInternalExport);
    if (run.createWithRuntime == nullptr) return refused(what + " lacks its entry point");
    run.runtimeKind = kind;
    return std::nullopt;
}

// A Fixed Version runtime named by an override: used as it is, or not at
// all (Microsoft's loader does not fall back to an installed one either).
std::optional<Refusal> loadFixedVersion(Win32RunState& run, const std::wstring& executableFolder,
                                        const Override& named) {
    const std::wstring folder = absoluteFrom(executableFolder, named.text);
    const std::string what = "the Fixed Version WebView2 runtime " + narrow(folder) + " (from " + named.from + ")";
    Refusal refusal;
    refusal.choice.fixedFolder = folder;
    if (isBrowserInstallFolder(folder)) {
        refusal.error = what + " is a browser's own install folder, which the loader does not accept";
        return refusal;
    }
    if (!fileExists(runtimeLibraryPath(folder))) {
        refusal.choice.otherProcessor = otherProcessorsIn(folder, fileExists);
        refusal.error = what + (refusal.choice.otherProcessor.empty()
                                    ? std::string(" has no client library")
                                    : " has only the " + refusal.choice.otherProcessor + " client library, not the " +
                                          narrow(kRuntimeProcessors[0]) + " one");
        return refusal;
    }
    return loadClientLibrary(run, runtimeLibraryPath(folder), wv2::kFixedVersionRuntime, what);
}

// The installed runtimes, channel by channel (most stable first unless the
// preference reverses the order), each per machine in HKLM's 32-bit view
// (the updater is a 32-bit program) and per user in HKCU, whose Software
// key is one for both views.
std::optional<Refusal> loadInstalled(Win32RunState& run, bool leastStableFirst) {
    std::vector<RuntimeRegistration> registrations;
    for (std::size_t i = 0; i < kRuntimeChannels.size(); ++i) {
        const RuntimeChannel& channel = kRuntimeChannels[leastStableFirst ? kRuntimeChannels.size() - 1 - i : i];
        registrations.push_back(readRegistration(channel, "HKLM", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY));
        registrations.push_back(readRegistration(channel, "HKCU", HKEY_CURRENT_USER, 0));
    }
    RuntimeChoice choice = chooseRuntime(registrations, fileExists);
    if (!choice.chosen) return Refusal{choice.problem, std::move(choice)};
    return loadClientLibrary(run, runtimeLibraryPath(choice.chosen->folder), wv2::kInstalledRuntime,
                             "the WebView2 runtime " + choice.chosen->version);
}

}  // namespace

void makeDllSearchSafe() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const auto setDefault =
        exported<SetDefaultDllDirectoriesFn>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (setDefault == nullptr || !setDefault(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Without the call, at least the working directory leaves the search.
        SetDllDirectoryW(L"");
    }
}

std::optional<std::string> findRuntime(Win32RunState& run, std::wstring* message) {
    run.createWithLoader = nullptr;
    run.createWithRuntime = nullptr;
    const auto [folder, name] = splitPath(executablePath());
    const LoaderOverrides overrides = readOverrides(name);
    run.userDataFolder =
        overrides.userDataFolder ? absoluteFrom(folder, overrides.userDataFolder->text) : defaultUserDataFolder();

    const std::wstring besideUs = folder.empty() ? std::wstring() : folder + L"\\" + wv2::kLoaderLibrary;
    std::optional<Refusal> refusal;
    if (!besideUs.empty() && fileExists(besideUs)) {
        refusal = loadBesideExecutable(run, besideUs);
    } else if (overrides.browserFolder) {
        refusal = loadFixedVersion(run, folder, *overrides.browserFolder);
    } else {
        refusal = loadInstalled(run, overrides.leastStableFirst);
    }
    if (!refusal) return std::nullopt;
    // The library stays loaded (it is never unloaded while the process
    // lives), but nothing of it is called on a failed road.
    run.createWithLoader = nullptr;
    run.createWithRuntime = nullptr;
    if (message != nullptr) *message = runtimeMissingMessage(refusal->choice);
    return refusal->error;
}

std::optional<std::string> loadRuntime(Win32RunState& run) {
    std::wstring message;
    auto problem = findRuntime(run, &message);
    if (problem) {
        MessageBoxW(nullptr, message.c_str(), widen(run.options.title).c_str(),
                    MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    }
    return problem;
}

}  // namespace shell::win32
