// Loaded by WebKit into the page's web process. Host events arrive here as
// packets on a socket the host hands over (or as one-way WebKit messages)
// and are handed straight to the page bridge's deliver function: no script to
// parse, no result sent back and no JavaScript value made in the host, which
// is most of what an event costs the other way
// (webkit_web_view_evaluate_javascript), and the host sends four a second.
//
// Built without sanitizers whatever the build: the web process is not an
// instrumented program and refuses to load a module that is.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <string_view>

#include "shell/gtk/web_extension_protocol.h"
#include "shell/page_source.h"

namespace {

void deliver(WebKitWebPage* page, std::string_view name) {
    // Only the top document of the page's own origin has the page bridge; a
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
    // Absent until the page bridge has run; it cannot be replaced once it has.
    if (jsc_value_is_function(function)) {
        GBytes* bytes = g_bytes_new(name.data(), name.size());
        JSCValue* argument = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        JSCValue* result = jsc_value_function_callv(function, 1, &argument);
        if (result != nullptr) g_object_unref(result);
        g_object_unref(argument);
        jsc_context_clear_exception(context);
    }
    g_object_unref(function);
    g_object_unref(context);
}

// The page's end of the host's event socket, for as long as it is watched.
struct EventSocket {
    WebKitWebPage* page;
    int fd;

    static void release(gpointer data) {
        auto* self = static_cast<EventSocket*>(data);
        close(self->fd);
        g_object_unref(self->page);
        delete self;
    }
};

// Every packet waiting is one event; the host sends no empty ones, so an
// empty read is the host's end closing.
gboolean onSocket(gint fd, GIOCondition condition, gpointer data) {
    WebKitWebPage* page = static_cast<EventSocket*>(data)->page;
    char name[shell::gtk::kMaxSocketEvent];
    for (;;) {
        const ssize_t size = recv(fd, name, sizeof name, MSG_DONTWAIT);
        if (size > 0) {
            deliver(page, std::string_view(name, static_cast<std::size_t>(size)));
        } else if (size < 0 && errno == EINTR) {
            continue;
        } else if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return G_SOURCE_REMOVE;
        }
    }
    return (condition & (G_IO_HUP | G_IO_ERR)) != 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void takeSocket(WebKitWebPage* page, WebKitUserMessage* message) {
    GUnixFDList* list = webkit_user_message_get_fd_list(message);
    if (list == nullptr || g_unix_fd_list_get_length(list) != 1) return;
    const int fd = g_unix_fd_list_get(list, 0, nullptr);  // a copy of our own
    if (fd < 0) return;
    auto* socket = new EventSocket{WEBKIT_WEB_PAGE(g_object_ref(page)), fd};
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket,
                       socket, EventSocket::release);
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* kind = webkit_user_message_get_name(message);
    if (g_strcmp0(kind, shell::gtk::kSocketMessage) == 0) {
        takeSocket(page, message);
        return TRUE;
    }
    if (g_strcmp0(kind, shell::gtk::kEventMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    gsize size = 0;
    const char* name = g_variant_get_string(parameters, &size);
    deliver(page, std::string_view(name, size));
    return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
    // Tells the host this process takes events this way; until it hears so it
    // keeps to evaluating scripts. Sent before any document loads, so it
    // arrives ahead of the page bridge's "ready" on the same channel.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(shell::gtk::kExtensionMessage, nullptr), nullptr,
                                         nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
