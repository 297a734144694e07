#pragma once
#include <string_view>

namespace shell::gtk {

// The page-side runtime (runtime.js beside this file), embedded at build
// time. Its placeholder __VANTREL_TOKEN__ is replaced before injection.
std::string_view runtimeScriptSource();

}  // namespace shell::gtk
