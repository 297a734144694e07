#pragma once
// The relaunch's environment, apart from the process calls so that it can be
// checked directly.
#include <string>
#include <vector>

#include "contracts/browser_switches.h"

// The marker that tells the relaunched process not to relaunch again.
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
