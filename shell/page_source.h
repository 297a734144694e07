#pragma once
// Where the page comes from: its own origin (a custom scheme, or a reserved
// https host where the web view serves no scheme of its own), served only
// from the embedded files, with the headers every answer carries. Free of
// any toolkit, so the rules are testable alone.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_file.h"

namespace shell {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://vantrel";
inline constexpr std::string_view kPageStartUrl = "app://vantrel/";

// Scripts, styles and images only from the page's own origin (Vue's style
// bindings go through the CSSOM, which style-src does not govern); no frames,
// plugins, forms or base rewriting.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; media-src 'self'; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// The origin the page is served from where a web view cannot serve a scheme
// of its own: an https host under the reserved ".invalid" name, which no
// resolver will ever answer, so every request for it is ours to serve.
inline constexpr std::string_view kHttpsPageOrigin = "https://vantrel.invalid";

// Whether a URL belongs to the page's own origin.
bool isPageUrl(std::string_view url, std::string_view origin = kPageOrigin);

// The embedded file's path that a request path (as it appears in the URL,
// percent-encoded, with any query or fragment) names: "/" is the document;
// a path that could only escape the site or is malformed names nothing.
std::optional<std::string> pageFileKey(std::string_view requestPath);

struct PageResponse {
    int status = 404;                    // 200, 404 or 405
    const EmbeddedFile* file = nullptr;  // set when status is 200
};

// The answer to a request for url with the given method.
PageResponse resolvePageRequest(std::span<const EmbeddedFile> files, std::string_view method, std::string_view url,
                                std::string_view origin = kPageOrigin);

// Whether the files hold the page's document; a run needs one.
bool holdsDocument(std::span<const EmbeddedFile> files);

// Every header of a response from the page's origin, names and values in
// the order sent. Set explicitly: a custom scheme's response carries no
// content type of its own.
std::vector<std::pair<std::string, std::string>> pageResponseHeaders(std::string_view mimeType);

}  // namespace shell
