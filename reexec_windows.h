#pragma once
// The relaunch's environment, apart from the process calls so that it can be
// checked directly.
#include <string>
#include <vector>

// The Chromium switches the web view takes from its environment, and the
// marker that tells the relaunched process not to relaunch again.
inline constexpr wchar_t browserArgumentsName[] = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr wchar_t browserArgumentsValue[] =
    L"--autoplay-policy=no-user-gesture-required --disable-features=CalculateNativeWinOcclusion "
    L"--disable-direct-composition";
inline constexpr wchar_t reexecMarkerName[] = L"VANTREL_REEXEC";

// The entries "NAME=value" of current, in their order, followed by those of
// extra. Where two entries' names are equal without regard to letter case,
// only the later is kept, at its own place. A name may begin with "=" (the
// system's hidden per-drive folders).
std::vector<std::wstring> childEnvironment(const std::vector<std::wstring>& current,
                                           const std::vector<std::wstring>& extra);

// The entries as CreateProcessW's Unicode block: each ended by a NUL, the
// whole ended by one more.
std::wstring environmentBlock(const std::vector<std::wstring>& entries);
