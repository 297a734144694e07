#include <gio/gio.h>

#include "platform/platform.h"

namespace {

// How long a notification may take in all: connecting to the session bus,
// greeting it and the service's answer. The program's end waits for page calls still running,
// and a service that took the call and went quiet would otherwise hold it for
// the bus's own time-out, about 25 s.
constexpr guint kNotificationBoundMs = 1500;

// One notification's asynchronous steps, run on a main context of the calling
// thread's own until they finish or the bound cancels them.
struct Pending {
    bool done = false;
    GDBusConnection* connection = nullptr;
    GVariant* reply = nullptr;
};

void connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    p->done = true;
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    p->done = true;
}

void waitFor(GMainContext* context, Pending& p) {
    while (!p.done) g_main_context_iteration(context, TRUE);
    p.done = false;
}

}  // namespace

void showDesktopNotification(const std::string& title, const std::string& body) {
    // A connection of this call's own, so that calls on different tasks share
    // nothing, and so that the bus going away never ends the program (the
    // process's shared connection exits the process when its bus closes).
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return;  // no session bus: dropped

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancel = g_cancellable_new();
    GSource* bound = g_timeout_source_new(kNotificationBoundMs);
    g_source_set_callback(
        bound,
        [](gpointer c) -> gboolean {
            g_cancellable_cancel(G_CANCELLABLE(c));
            return G_SOURCE_REMOVE;
        },
        cancel, nullptr);
    g_source_attach(bound, context);

    Pending p;
    // Not a message-bus connection: GIO would greet the bus (Hello) itself,
    // synchronously and outside the cancellable, so a bus that authenticates
    // and then goes quiet would hold this call for the bus's own 25 s. The
    // greeting is sent here instead, under the same bound as the rest.
    g_dbus_connection_new_for_address(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancel,
                                      connected, &p);
    waitFor(context, p);

    bool greeted = false;
    if (p.connection != nullptr) {
        g_dbus_connection_call(p.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "Hello", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<gint>(kNotificationBoundMs), cancel, answered, &p);
        waitFor(context, p);
        greeted = p.reply != nullptr;
        if (p.reply != nullptr) g_variant_unref(p.reply);
        p.reply = nullptr;
    }

    if (greeted) {
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        // Application name "Vantrel", no icon, the server's default expiry.
        GVariant* args = g_variant_new("(susss@asa{sv}i)", "Vantrel", 0u, "", title.c_str(), body.c_str(),
                                       g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0), &hints, -1);
        g_dbus_connection_call(p.connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kNotificationBoundMs), cancel, answered, &p);
        waitFor(context, p);
        if (p.reply != nullptr) g_variant_unref(p.reply);  // a failure is dropped
    }
    if (p.connection != nullptr) {
        // Closed without waiting: a bus that went quiet must not hold us here.
        g_dbus_connection_close(p.connection, nullptr, nullptr, nullptr);
        g_object_unref(p.connection);
    }

    g_source_destroy(bound);
    g_source_unref(bound);
    g_object_unref(cancel);
    // Whatever the cancelled operations still had queued runs out here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_free(address);
}
