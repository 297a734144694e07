// Loaded by WebKit into the page's web process. Host events arrive here as
// one-way messages and are handed straight to the runtime's deliver
// function: no script to parse, no result sent back and no JavaScript value
// made in the host, which is most of what an event costs the other way
// (webkit_web_view_evaluate_javascript), and the host sends four a second.
//
// Built without sanitizers whatever the build: the web process is not an
// instrumented program and refuses to load a module that is.
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/web_extension_protocol.h"
#include "shell/page_source.h"

namespace {

void deliver(WebKitWebPage* page, const char* name) {
    // Only the top document of the page's own origin has the runtime; a
    // document that got into the frame some other way gets nothing.
    // Deprecated for pages whose frames live in several processes; this
    // page has one origin and no frames, and the API offers no other way.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const char* uri = frame != nullptr ? webkit_frame_get_uri(frame) : nullptr;
    if (uri == nullptr || !shell::isPageUrl(uri)) return;

    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* function = jsc_context_get_value(context, shell::gtk::kDeliverFunction);
    // Absent until the runtime has run; it cannot be replaced once it has.
    if (jsc_value_is_function(function)) {
        JSCValue* result = jsc_value_function_call(function, G_TYPE_STRING, name, G_TYPE_NONE);
        if (result != nullptr) g_object_unref(result);
        jsc_context_clear_exception(context);
    }
    g_object_unref(function);
    g_object_unref(context);
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), shell::gtk::kEventMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    deliver(page, g_variant_get_string(parameters, nullptr));
    return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
    // Tells the host this process takes events this way; until it hears so it
    // keeps to evaluating scripts. Sent before any document loads, so it
    // arrives ahead of the runtime's "ready" on the same channel.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(shell::gtk::kExtensionMessage, nullptr),
                                         nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
