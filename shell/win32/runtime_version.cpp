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
