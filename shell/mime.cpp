#include "shell/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace shell {
namespace {

// Module scripts are refused unless served with a JavaScript type, and the
// page's style sheet is ignored unless served as text/css: these two matter
// most; the rest covers what a Vite build may emit.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html"},       {"htm", "text/html"},
    {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"css", "text/css"},         {"json", "application/json"},
    {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},       {"svg", "image/svg+xml"},
    {"png", "image/png"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"webp", "image/webp"},      {"ico", "image/x-icon"},
    {"woff", "font/woff"},       {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},         {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},       {"wasm", "application/wasm"},
}};

}  // namespace

std::string_view mimeTypeFor(std::string_view fileName) {
    const auto slash = fileName.find_last_of('/');
    const auto base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // ".gitkeep" is a hidden file without an extension, not a "gitkeep" file.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext(base.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
        if (ext == known) return type;
    }
    return "application/octet-stream";
}

bool isTextType(std::string_view mimeType) {
    return mimeType.starts_with("text/") || mimeType == "application/json" || mimeType == "application/manifest+json" ||
           mimeType == "image/svg+xml";
}

}  // namespace shell
