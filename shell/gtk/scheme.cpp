// Serves the embedded page on its own secure scheme. Every response is
// answered directly (WebKit's custom schemes follow no redirects) and with
// explicit headers, or the page would see no content type.
#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/gtk_run_state.h"
#include "shell/page_source.h"

namespace shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mimeType,
            const void* data, std::size_t size) {
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    const std::string type(mimeType);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : pageResponseHeaders(type)) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
    const GtkRunState& run = *static_cast<const GtkRunState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const PageResponse answer =
        resolvePageRequest(run.options.pageFiles, method != nullptr ? method : "GET", uri != nullptr ? uri : "");
    if (answer.status == 200) {
        const auto& file = *answer.file;
        finish(request, 200, "OK", file.mimeType, file.bytes.data(), file.bytes.size());
        return;
    }
    static constexpr std::string_view kNotFound = "Not Found";
    static constexpr std::string_view kNotAllowed = "Method Not Allowed";
    const auto& text = answer.status == 405 ? kNotAllowed : kNotFound;
    finish(request, answer.status, std::string(text).c_str(), "text/plain", text.data(), text.size());
}

}  // namespace

void registerPageScheme(GtkRunState& run, WebKitWebContext* context) {
    const std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onRequest, &run, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the page counts as a secure context; CORS-enabled, so its
    // module script (fetched in CORS mode) loads from its own origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
