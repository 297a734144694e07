// The web view: how it is configured, what it may load, and what it refuses.
#include "shell/gtk/extension_folder.h"
#include "shell/gtk/gtk_run_state.h"
#include "shell/gtk/web_extension_protocol.h"
#include "shell/page_source.h"

namespace shell::gtk {
namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The page stays on its own origin, in every frame; links out go
            // through openInBrowser.
            if (uri != nullptr && isPageUrl(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // Nothing is ever downloaded.
            if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
    }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the page draws its own menu
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkRunState*>(data)->events.reset();
}

// A lost web process gets a fresh page, unless it was lost again too soon.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    GtkRunState& run = *static_cast<GtkRunState*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (!run.pageExited(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "the page's web process ran out of memory twice"
                            : "the page's web process crashed twice")) {
        return;
    }
    extensionLost(run);  // the next process says so again if it has the extension
    webkit_web_view_load_uri(view, std::string(kPageStartUrl).c_str());
}

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kExtensionMessage) != 0) return FALSE;
    extensionReported(*static_cast<GtkRunState*>(data));
    return TRUE;
}

constexpr const char* kExtensionFile = "vantrel-web-extension.so";

// The folder beside the executable that holds the web-process extension, or
// none: then events go by evaluating scripts. Found from the executable's
// own path only, so nothing from the environment chooses code to load; a
// folder that others could have put code in is passed over, and said so once.
std::optional<std::string> webExtensionDir() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe == nullptr) return std::nullopt;
    gchar* exeDir = g_path_get_dirname(exe);
    g_free(exe);
    const auto candidates = extensionFolderCandidates(exeDir, VANTREL_INSTALLED_EXTENSION_DIR, VANTREL_BUILD_TREE);
    g_free(exeDir);
    std::string why;
    auto found = trustedExtensionFolder(candidates, kExtensionFile, why);
    if (!why.empty())
        g_printerr("Vantrel: the web-process extension is not loaded from %s; host events go to the page as scripts\n",
                   why.c_str());
    return found;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    GtkRunState& run = *static_cast<GtkRunState*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        run.drag.pressed({event->button, event->x_root, event->y_root, event->time});
        forgetPress(run);
        run.heldPress = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;  // the page gets every press
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    GtkRunState& run = *static_cast<GtkRunState*>(data);
    if (event->button == 1) {
        run.drag.released(event->button);
        forgetPress(run);
    }
    return FALSE;
}

// Only constructs the view. Kept apart because WebKit's constructor leaves a
// few blocks referenced from JavaScriptCore's heap at exit, which the leak
// checker cannot see into; its suppression names this function and nothing
// else of ours (tests/e2e/lsan.supp).
[[gnu::noinline]] GObject* newWebViewObject(WebKitWebContext* context, WebKitUserContentManager* content,
                                            WebKitSettings* settings, WebKitWebsitePolicies* policies) {
    return static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "website-policies", policies, nullptr));
}

}  // namespace

std::optional<std::string> createWebView(GtkRunState& run) {
    // The web process measures its own memory at every poll by reading all of
    // its mappings, which at WebKit's default of 30 s is about a tenth of what
    // the stopped widget costs. The page is one small document; freeing its
    // caches a few minutes late under memory pressure costs nothing visible.
    constexpr guint kMemoryPollSeconds = 300;
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    // Ephemeral: the page keeps nothing on disk (its settings live in the
    // host's file), so WebKit writes no caches or storage for it either.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = static_cast<WebKitWebContext*>(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                                "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    if (context == nullptr) return "cannot create the web view's context";
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    registerPageScheme(run, context);
    if (const auto dir = webExtensionDir()) {
        webkit_web_context_set_web_extensions_directory(context, dir->c_str());
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (auto error = installBridge(run, content)) {
        g_object_unref(content);
        g_object_unref(context);
        return error;
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture", FALSE,
        "default-charset", "utf-8", nullptr);
    if (chooseDrawingRoad()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The chime starts without a user gesture: the setting above alone
    // leaves an AudioContext suspended; the website policy lets it run.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    GObject* object = newWebViewObject(context, content, settings, policies);
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    if (object == nullptr || !WEBKIT_IS_WEB_VIEW(object)) return "cannot create the web view";
    run.view = WEBKIT_WEB_VIEW(object);

    // Transparent before the first load, or the first frame flashes white.
    const Rgba& bg = run.options.background;
    const GdkRGBA background{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
    webkit_web_view_set_background_color(run.view, &background);

    GtkWidget* widget = GTK_WIDGET(run.view);
    if (!run.options.resizable) {
        gtk_widget_set_size_request(widget, run.options.width, run.options.height);
    }
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(widget, "decide-policy", G_CALLBACK(onDecidePolicy), &run);
    g_signal_connect(widget, "context-menu", G_CALLBACK(onContextMenu), &run);
    g_signal_connect(widget, "permission-request", G_CALLBACK(onPermissionRequest), &run);
    g_signal_connect(widget, "load-changed", G_CALLBACK(onLoadChanged), &run);
    g_signal_connect(widget, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &run);
    g_signal_connect(widget, "user-message-received", G_CALLBACK(onUserMessage), &run);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(onButtonPress), &run);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(onButtonRelease), &run);

    // Ours until it is placed in the window, which is made after the load
    // has started (see run.cpp).
    g_object_ref_sink(widget);
    webkit_web_view_load_uri(run.view, std::string(kPageStartUrl).c_str());
    return std::nullopt;
}

void placeWebView(GtkRunState& run) {
    gtk_container_add(GTK_CONTAINER(run.window), GTK_WIDGET(run.view));
    g_object_unref(run.view);  // the window holds it from here on
}

void dropUnplacedWebView(GtkRunState& run) {
    if (run.view == nullptr || run.window != nullptr) return;
    gtk_widget_destroy(GTK_WIDGET(run.view));
    g_object_unref(run.view);
    run.view = nullptr;
}

}  // namespace shell::gtk
