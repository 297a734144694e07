#pragma once
// A file that the executable carries: the page's built files live here
// instead of on disk, so the window never reads anything at run time.
#include <span>
#include <string_view>

namespace shell {

struct EmbeddedFile {
    std::string_view path;      // absolute within the site, e.g. "/assets/index-3f2a.js"
    std::string_view mimeType;  // without parameters, e.g. "text/javascript"
    std::span<const unsigned char> bytes;
};

}  // namespace shell

// The built page (frontend/dist), sorted by path; generated at build time.
std::span<const shell::EmbeddedFile> embeddedPageFiles();
