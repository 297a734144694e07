#include "shell/page_source.h"

#include <algorithm>

#include "shell/mime.h"

namespace shell {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool isPageUrl(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    const auto rest = url.substr(origin.size());
    // "app://vantrel.example/" or "app://vantrel:81/" are other origins.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> pageFileKey(std::string_view requestPath) {
    const auto end = requestPath.find_first_of("?#");
    if (end != std::string_view::npos) requestPath = requestPath.substr(0, end);
    if (requestPath.empty() || requestPath == "/") return std::string("/index.html");
    if (requestPath.front() != '/') return std::nullopt;

    std::string decoded;
    decoded.reserve(requestPath.size());
    for (std::size_t i = 0; i < requestPath.size(); ++i) {
        char c = requestPath[i];
        if (c == '%') {
            if (i + 2 >= requestPath.size()) return std::nullopt;
            const int hi = hexValue(requestPath[i + 1]);
            const int lo = hexValue(requestPath[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            // An encoded separator would let one segment pose as two.
            if (c == '/') return std::nullopt;
            i += 2;
        }
        if (c == '\0' || c == '\\') return std::nullopt;
        decoded.push_back(c);
    }

    // Every segment must name something: no empty, "." or ".." segments.
    std::size_t start = 1;
    while (start <= decoded.size()) {
        auto slash = decoded.find('/', start);
        if (slash == std::string::npos) slash = decoded.size();
        const std::string_view segment(decoded.data() + start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = slash + 1;
    }
    return decoded;
}

PageResponse resolvePageRequest(std::span<const EmbeddedFile> files, std::string_view method, std::string_view url,
                                std::string_view origin) {
    if (!isPageUrl(url, origin)) return {404, nullptr};
    if (method != "GET" && method != "HEAD") return {405, nullptr};
    const auto key = pageFileKey(url.substr(origin.size()));
    if (!key) return {404, nullptr};
    const auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path == *key; });
    if (it == files.end()) return {404, nullptr};
    return {200, &*it};
}

bool holdsDocument(std::span<const EmbeddedFile> files) {
    return std::any_of(files.begin(), files.end(), [](const EmbeddedFile& file) { return file.path == "/index.html"; });
}

std::vector<std::pair<std::string, std::string>> pageResponseHeaders(std::string_view mimeType) {
    std::string type(mimeType);
    if (isTextType(type)) type += "; charset=utf-8";
    return {
        {"Content-Type", std::move(type)},     {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-cache"},
    };
}

}  // namespace shell
