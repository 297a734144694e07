#include "shell/win32/runtime_version.h"

namespace shell::win32 {

std::optional<std::array<uint32_t, 4>> parseRuntimeVersion(std::string_view text) {
    const auto space = text.find(' ');
    if (space != std::string_view::npos) text = text.substr(0, space);
    std::array<uint32_t, 4> parts{};
    std::size_t part = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '.') {
            if (!digits || ++part == parts.size()) return std::nullopt;
            digits = false;
        } else if (c >= '0' && c <= '9') {
            const uint64_t next = uint64_t{parts[part]} * 10 + static_cast<uint32_t>(c - '0');
            if (next > UINT32_MAX) return std::nullopt;
            parts[part] = static_cast<uint32_t>(next);
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits || part != parts.size() - 1) return std::nullopt;
    return parts;
}

bool isSupportedRuntimeVersion(std::string_view text) {
    const auto version = parseRuntimeVersion(text);
    const auto minimum = parseRuntimeVersion(kMinimumRuntimeVersion);
    return version && minimum && *version >= *minimum;
}

}  // namespace shell::win32

namespace shell::win32 {
namespace {

std::wstring withoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::string lastComponent(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    std::string ascii;
    for (wchar_t c : name) {
        if (c > 0x7f) return {};  // a version is plain ASCII; anything else is no version
        ascii.push_back(static_cast<char>(c));
    }
    return ascii;
}

wchar_t fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Texts that are plain ASCII by construction (versions, processor names).
std::string narrowAscii(std::wstring_view text) { return std::string(text.begin(), text.end()); }
std::wstring widenAscii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

bool sameFolder(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = a[i] == L'/' ? L'\\' : a[i];
        const wchar_t y = b[i] == L'/' ? L'\\' : b[i];
        if (fold(x) != fold(y)) return false;
    }
    return true;
}

bool isPlaceholder(const std::array<uint32_t, 4>& version) { return version == std::array<uint32_t, 4>{}; }

}  // namespace

std::vector<RuntimeCandidate> runtimeCandidates(const RuntimeRegistration& registration) {
    std::vector<RuntimeCandidate> found;
    const std::wstring ebWebView = withoutTrailingSeparators(registration.ebWebView);
    if (!ebWebView.empty()) {
        const std::string own = lastComponent(ebWebView);
        found.push_back({parseRuntimeVersion(own) ? own : registration.pv, ebWebView});
    }
    const std::wstring location = withoutTrailingSeparators(registration.location);
    if (!location.empty() && !registration.pv.empty()) {
        const std::wstring folder = location + L"\\" + std::wstring(registration.pv.begin(), registration.pv.end());
        if (found.empty() || !sameFolder(found.front().folder, folder)) found.push_back({registration.pv, folder});
    }
    return found;
}

std::wstring runtimeLibraryPath(const std::wstring& folder, std::wstring_view processor) {
    return withoutTrailingSeparators(folder) + L"\\EBWebView\\" + std::wstring(processor) +
           L"\\EmbeddedBrowserWebView.dll";
}

std::string otherProcessorsIn(const std::wstring& folder,
                              const std::function<bool(const std::wstring& path)>& fileExists) {
    std::string found;
    for (std::size_t i = 1; i < kRuntimeProcessors.size(); ++i) {
        if (!fileExists(runtimeLibraryPath(folder, kRuntimeProcessors[i]))) continue;
        if (!found.empty()) found += "/";
        found += narrowAscii(kRuntimeProcessors[i]);
    }
    return found;
}

RuntimeChoice chooseRuntime(const std::vector<RuntimeRegistration>& registrations,
                            const std::function<bool(const std::wstring& path)>& fileExists) {
    RuntimeChoice choice;
    std::optional<std::array<uint32_t, 4>> best;
    std::vector<std::string> rejected;
    const std::string own = narrowAscii(kRuntimeProcessors[0]);
    for (std::size_t i = 0; i < registrations.size(); ++i) {
        const auto& registration = registrations[i];
        // A more stable channel that served ends the search before the next.
        if (choice.chosen && i > 0 && registrations[i - 1].channel != registration.channel) break;
        for (auto& candidate : runtimeCandidates(registration)) {
            const auto version = parseRuntimeVersion(candidate.version);
            if (!version || isPlaceholder(*version)) continue;
            const std::string channel = registration.channel == "stable" ? "" : " " + registration.channel;
            const std::string label = candidate.version + channel + " (" + registration.hive + ")";
            if (!isSupportedRuntimeVersion(candidate.version)) {
                rejected.push_back(label + " is older than " + std::string(kMinimumRuntimeVersion));
            } else if (!fileExists(runtimeLibraryPath(candidate.folder))) {
                const std::string others = otherProcessorsIn(candidate.folder, fileExists);
                if (others.empty()) {
                    rejected.push_back(label + " has no client library in its folder");
                } else {
                    rejected.push_back(label + " has only the " + others + " client library, not the " + own + " one");
                    if (choice.otherProcessor.empty()) {
                        choice.otherProcessor = others;
                        choice.otherProcessorVersion = candidate.version;
                    }
                }
            } else if (!best || *version > *best) {
                best = version;
                choice.chosen = std::move(candidate);
            }
        }
    }
    if (choice.chosen) {
        choice.otherProcessor.clear();
        choice.otherProcessorVersion.clear();
        return choice;
    }
    if (rejected.empty()) {
        choice.problem = "the WebView2 runtime is not installed";
    } else {
        choice.problem = "no usable WebView2 runtime: ";
        for (std::size_t i = 0; i < rejected.size(); ++i) choice.problem += (i ? "; " : "") + rejected[i];
    }
    return choice;
}

std::wstring runtimeMissingMessage(const RuntimeChoice& choice) {
    static constexpr std::wstring_view kWhere = L"https://developer.microsoft.com/microsoft-edge/webview2/";
    const std::wstring own(kRuntimeProcessors[0]);
    std::wstring text;
    if (!choice.fixedFolder.empty()) {
        text = L"为 Vantrel 指定的 WebView2 运行时文件夹“" + choice.fixedFolder +
               L"”无法使用（由环境变量 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 或系统策略 BrowserExecutableFolder 指定）";
        if (!choice.otherProcessor.empty()) {
            text += L"：其中只有 " + widenAscii(choice.otherProcessor) + L" 版本，而 Vantrel 需要 " + own + L" 版本";
        }
        text += L"。\n\n请改为指定 " + own +
                L" 版的固定版本运行时，或删除该设置以使用已安装的常青版运行时，然后重新启动 Vantrel。";
        return text;
    }
    if (!choice.otherProcessor.empty()) {
        return L"这台电脑上的 WebView2 运行时 " + widenAscii(choice.otherProcessorVersion) + L" 只有 " +
               widenAscii(choice.otherProcessor) + L" 版本，而 Vantrel 是 " + own + L" 程序，需要 " + own +
               L" 版本的运行时。\n\n请从 " + std::wstring(kWhere) + L" 下载并安装 " + own +
               L" 版“常青版独立安装程序”（Evergreen Standalone Installer），或“常青版引导程序”（Evergreen "
               L"Bootstrapper，"
               L"它会按系统的处理器架构选择版本），然后重新启动 Vantrel。";
    }
    return L"Vantrel 需要 Microsoft Edge WebView2 运行时（" + widenAscii(kMinimumRuntimeVersion) +
           L" 或更新版本）才能显示界面。\n\n请从 " + std::wstring(kWhere) +
           L" 下载并安装“常青版独立安装程序”（Evergreen Standalone Installer），然后重新启动 Vantrel。";
}

std::wstring absoluteFrom(const std::wstring& executableFolder, const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    if (path.empty() || drive || unc || executableFolder.empty()) return path;
    return withoutTrailingSeparators(executableFolder) + L"\\" + path;
}

bool isBrowserInstallFolder(const std::wstring& path) {
    std::wstring folded;
    for (wchar_t c : path) folded.push_back(c == L'/' ? L'\\' : fold(c));
    return (folded + L"\\").find(L"\\edge\\application\\") != std::wstring::npos;
}

}  // namespace shell::win32
