#pragma once
// The page may ask the desktop to open a link; only web pages qualify.
#include <string_view>

namespace shell {

// True for an absolute http or https URL with a host and nothing that a URL
// may not carry (spaces, control characters); anything else (file:, a
// custom scheme, javascript:, a relative path) is refused.
bool isBrowserUrl(std::string_view url);

}  // namespace shell
