#include "shell/page_bridge.h"

namespace shell {
namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string pageBridgeScript(std::string_view token, std::string_view origin) {
    std::string source(pageBridgeSource());
    replaceAll(source, "__VANTREL_TOKEN__", token);
    replaceAll(source, "__VANTREL_ORIGIN__", origin);
    return source;
}

}  // namespace shell
