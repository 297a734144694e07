#include "shell/browser_url.h"

#include <glib.h>

#include <string>

namespace shell {

bool isBrowserUrl(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool ok = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                          g_ascii_strcasecmp(scheme, "https") == 0) &&
                    host != nullptr && host[0] != '\0';
    g_uri_unref(uri);
    return ok;
}

}  // namespace shell
