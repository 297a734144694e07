#pragma once
// Which installed web-view runtimes the shell accepts. Kept apart from the
// Win32 code so the rule is tested on its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::win32 {

// The oldest runtime that has everything the shell uses.
inline constexpr std::string_view kMinimumRuntimeVersion = "94.0.992.31";

// "major.minor.build.patch", optionally followed by a space and a channel
// name ("95.0.1020.14 beta"); none for anything else.
std::optional<std::array<uint32_t, 4>> parseRuntimeVersion(std::string_view text);

// True for a version at or above the minimum; false for an older or
// unreadable one.
bool isSupportedRuntimeVersion(std::string_view text);

}  // namespace shell::win32
