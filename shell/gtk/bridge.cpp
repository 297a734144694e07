// The page's half of the shell reaches the host here: the page bridge
// injected before the page's own scripts, the one message channel it talks
// through, the page's calls routed to the binding table, and host events on
// their way back.
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <string>

#include "shell/gtk/gtk_run_state.h"
#include "shell/gtk/web_extension_protocol.h"
#include "shell/page_bridge.h"
#include "shell/page_message.h"
#include "shell/page_source.h"

namespace shell::gtk {
namespace {

using nlohmann::json;

constexpr const char* kChannel = "vantrel";

std::string toText(const json& value) {
    // Host texts are not always valid UTF-8; a bad byte must not lose the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void answer(WebKitScriptMessageReply* reply, JSCContext* context, const json& value) {
    JSCValue* result = jsc_value_new_from_json(context, toText(value).c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

void finishCall(GtkRunState& run, uint64_t id, const CallResult& result) {
    const auto it = run.replies.find(id);
    if (it == run.replies.end()) return;
    const PendingReply pending = it->second;
    run.replies.erase(it);
    if (result.ok) {
        answer(pending.reply, pending.context, result.value);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, result.error.c_str());
    }
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

// Every message has a reply object: refusals are answered at once, the
// page's own messages through a pending entry, which the take-down answers
// should the run end first.
class ReplyChannel final : public MessageChannel {
public:
    ReplyChannel(GtkRunState& run, WebKitScriptMessageReply* reply, JSCContext* context)
        : run_(run), reply_(reply), context_(context) {}

    void refuse(const std::string& why) override {
        webkit_script_message_reply_return_error_message(reply_, why.c_str());
    }

    Answer answerFor(const PageMessage&) override {
        const uint64_t id = run_.nextReplyId++;
        run_.replies[id] = {webkit_script_message_reply_ref(reply_), JSC_CONTEXT(g_object_ref(context_))};
        GtkRunState* self = &run_;
        return [self, id](const CallResult& result) { finishCall(*self, id, result); };
    }

private:
    GtkRunState& run_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    GtkRunState& run = *static_cast<GtkRunState*>(data);
    char* raw = jsc_value_to_json(value, 0);
    const std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    const char* uri = run.view != nullptr ? webkit_web_view_get_uri(run.view) : nullptr;
    ReplyChannel channel(run, reply, jsc_value_get_context(value));
    run.receivePageMessage(text, uri != nullptr ? uri : "", channel);
    return TRUE;
}

}  // namespace

std::optional<std::string> installBridge(GtkRunState& run, WebKitUserContentManager* manager) {
    g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                     G_CALLBACK(onMessage), &run);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr)) {
        return "cannot open the page's message channel";
    }

    const std::string source = pageBridgeScript(run.token, kPageOrigin);
    const std::string pattern = std::string(kPageOrigin) + "/*";
    const char* const allowList[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return std::nullopt;
}

void deliverEvent(GtkRunState& run, const std::string& name) {
    if (run.view == nullptr || !run.events.offer(name)) return;
    // A packet on the socket is all an event costs: WebKit's own messages
    // wake a receiving thread on each side and allocate enough that its
    // memory scavengers never rest. A full socket (a page that stopped
    // reading) or a name it does not carry takes the message road instead.
    if (run.eventSocket >= 0 && !name.empty() && name.size() <= kMaxSocketEvent &&
        send(run.eventSocket, name.data(), name.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
            static_cast<ssize_t>(name.size())) {
        return;
    }
    if (run.extensionReady) {
        GVariant* parameters = g_variant_new_string(name.c_str());
        webkit_web_view_send_message_to_page(run.view, webkit_user_message_new(kEventMessage, parameters), nullptr,
                                             nullptr, nullptr);
        return;
    }
    const std::string script = std::string("window.") + kDeliverFunction + "(" + toText(json(name)) + ")";
    webkit_web_view_evaluate_javascript(run.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void extensionReported(GtkRunState& run) {
    extensionLost(run);
    run.extensionReady = true;
    int ends[2];
    if (run.view == nullptr || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes that end
    webkit_web_view_send_message_to_page(run.view, webkit_user_message_new_with_fd_list(kSocketMessage, nullptr, list),
                                         nullptr, nullptr, nullptr);
    g_object_unref(list);
    run.eventSocket = ends[0];
}

void extensionLost(GtkRunState& run) {
    run.extensionReady = false;
    if (run.eventSocket >= 0) close(run.eventSocket);
    run.eventSocket = -1;
}

void dropPendingReplies(GtkRunState& run) {
    for (auto& [id, pending] : run.replies) {
        webkit_script_message_reply_return_error_message(pending.reply, "the program is closing");
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
    run.replies.clear();
}

void GtkRunState::deliverToPage(const std::string& name) { deliverEvent(*this, name); }

void GtkRunState::openInBrowser(const std::string& url) {
    if (window == nullptr) return;
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window)));
    // Asynchronous: a slow desktop handler never holds up the window.
    g_app_info_launch_default_for_uri_async(url.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr, nullptr, nullptr);
    g_object_unref(launch);
}

}  // namespace shell::gtk
