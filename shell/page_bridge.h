#pragma once
#include <string>
#include <string_view>

namespace shell {

// The page bridge (page_bridge.js beside this file): the shell's script
// inside the page, embedded at build time.
std::string_view pageBridgeSource();

// The page bridge as injected: its placeholders for the run's token and the
// page's origin filled in.
std::string pageBridgeScript(std::string_view token, std::string_view origin);

}  // namespace shell
