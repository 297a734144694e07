#pragma once
// Which installed web-view runtimes the shell accepts, and which of the
// registered ones it picks. Kept apart from the Win32 code so the rules are
// tested on their own.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

// The oldest runtime that has everything the shell uses.
inline constexpr std::string_view kMinimumRuntimeVersion = "94.0.992.31";

// "major.minor.build.patch", optionally followed by a space and a channel
// name ("95.0.1020.14 beta"); none for anything else.
std::optional<std::array<uint32_t, 4>> parseRuntimeVersion(std::string_view text);

// True for a version at or above the minimum; false for an older or
// unreadable one.
bool isSupportedRuntimeVersion(std::string_view text);

// The runtime's release channels with its updater, most stable first: the
// WebView2 Runtime itself, then the browser's Beta, Dev and Canary builds,
// which carry a runtime too. Each channel registers under its own client id.
struct RuntimeChannel {
    std::string_view name;
    std::wstring_view clientId;
};
inline constexpr std::array<RuntimeChannel, 4> kRuntimeChannels = {{
    {"stable", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

// What one registry hive says of one channel's installed runtime: under the
// updater's Clients key the version (pv) and the install folder (location),
// under its ClientState key the versioned folder itself (EBWebView). Any
// may be empty.
struct RuntimeRegistration {
    std::string hive;  // for messages: "HKLM", "HKCU"
    std::string pv;
    std::wstring location;
    std::wstring ebWebView;
    std::string channel = "stable";
};

// A versioned runtime folder and the version it holds.
struct RuntimeCandidate {
    std::string version;
    std::wstring folder;
};

// The folders a registration points to: the EBWebView folder (its version
// is its own name, or pv when the name is no version), and location\pv when
// that is another folder. Where the two agree there is one candidate.
std::vector<RuntimeCandidate> runtimeCandidates(const RuntimeRegistration& registration);

// The processor folders a runtime may carry its client library in; the
// first is this build's own.
#if defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::array<std::wstring_view, 3> kRuntimeProcessors = {L"arm64", L"x64", L"x86"};
#else
inline constexpr std::array<std::wstring_view, 3> kRuntimeProcessors = {L"x64", L"x86", L"arm64"};
#endif

// The client library inside a versioned folder (or a Fixed Version
// runtime's folder, which has the same layout), for this build's processor
// unless another is named.
std::wstring runtimeLibraryPath(const std::wstring& folder, std::wstring_view processor = kRuntimeProcessors[0]);

// The other processors whose client library a folder holds where this
// build's own is missing, such as "x86" for a 32-bit runtime on 64-bit
// Windows; empty when there is none at all.
std::string otherProcessorsIn(const std::wstring& folder,
                              const std::function<bool(const std::wstring& path)>& fileExists);

struct RuntimeChoice {
    std::optional<RuntimeCandidate> chosen;
    std::string problem;  // when none: what was found and why none serves
    // When none: a version found only for another processor ("x86"), so the
    // user is told which installer to take instead of being told to install
    // what is already there.
    std::string otherProcessorVersion;
    std::string otherProcessor;
    // When the runtime was a Fixed Version one that an override named.
    std::wstring fixedFolder;
};

// Registrations come in the order they are searched: channel by channel,
// the hives of each channel together. The first channel with a usable
// runtime wins, and within it the highest version at or above the minimum
// whose client library exists; 0.0.0.0 (what an uninstall leaves behind)
// and unreadable versions count as not installed.
RuntimeChoice chooseRuntime(const std::vector<RuntimeRegistration>& registrations,
                            const std::function<bool(const std::wstring& path)>& fileExists);

// What the user is told when no runtime can be used (a message box; the
// text is the system's own, in Chinese).
std::wstring runtimeMissingMessage(const RuntimeChoice& choice);

// A path the loader was given, relative ones taken from the executable's
// folder as Microsoft's loader takes them.
std::wstring absoluteFrom(const std::wstring& executableFolder, const std::wstring& path);

// A browser's own install folder (one holding \Edge\Application\), which
// Microsoft's loader refuses as a Fixed Version runtime.
bool isBrowserInstallFolder(const std::wstring& path);

}  // namespace shell::win32
