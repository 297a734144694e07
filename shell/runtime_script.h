#pragma once
#include <string>
#include <string_view>

namespace shell {

// The page-side runtime (runtime.js beside this file), embedded at build
// time.
std::string_view runtimeScriptSource();

// The runtime as injected: its placeholders for the run's token and the
// page's origin filled in.
std::string runtimeScript(std::string_view token, std::string_view origin);

}  // namespace shell
