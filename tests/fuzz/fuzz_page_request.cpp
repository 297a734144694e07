// Any bytes as a request for a page file: the first byte picks the method,
// the rest is the URL. Only files of the site are ever answered, and only
// for GET and HEAD; a path never reaches outside the site.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/page_source.h"

namespace {

const unsigned char bytes[] = {'x'};
const shell::EmbeddedFile site[] = {
    {"/.gitkeep", "application/octet-stream", {}},
    {"/assets/index.css", "text/css", {bytes, 1}},
    {"/assets/index.js", "text/javascript", {bytes, 1}},
    {"/index.html", "text/html", {bytes, 1}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr std::string_view methods[] = {"GET", "HEAD", "POST", "OPTIONS"};
    const std::string_view method = methods[data[0] % 4];
    const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

    const shell::PageResponse answer = shell::resolvePageRequest(site, method, url);
    if (answer.status == 200) {
        if (answer.file == nullptr || answer.file < site || answer.file >= site + 4) std::abort();
        if (method != "GET" && method != "HEAD") std::abort();
        if (!shell::isPageUrl(url)) std::abort();
    } else if (answer.status != 404 && answer.status != 405) {
        std::abort();
    }

    if (url.starts_with(shell::kPageOrigin)) {
        if (const auto key = shell::pageFileKey(url.substr(shell::kPageOrigin.size()))) {
            const std::string& k = *key;
            if (k.empty() || k.front() != '/' || k.find("/../") != std::string::npos ||
                k.find("//") != std::string::npos || k.ends_with("/..") || k.find('\0') != std::string::npos ||
                k.find('\\') != std::string::npos)
                std::abort();
        }
    }
    return 0;
}
