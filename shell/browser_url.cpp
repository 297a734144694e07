#include "shell/browser_url.h"

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The host part of an authority ("user@host:port"): empty when there is
// none or the port is not a number.
std::string_view hostOf(std::string_view authority) {
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) return {};
        return authority.substr(0, close + 1);
    }
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        if (!allDigits(authority.substr(colon + 1))) return {};
        authority = authority.substr(0, colon);
    }
    return authority;
}

}  // namespace

bool isBrowserUrl(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const auto scheme = url.substr(0, colon);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return false;
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    return !hostOf(authority).empty();
}

}  // namespace shell
