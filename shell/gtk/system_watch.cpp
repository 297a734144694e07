// Whether anybody can see the window, and whether the system asks for less
// work, from what the machine offers over D-Bus: logind's session (its
// LockedHint and its Lock and Unlock signals) on the system bus, the
// desktop's screen saver (ActiveChanged, under either of its two names) on
// the session bus, and GLib's power-profile monitor. None of them is
// required; each that answers adds its word (shell/system_state.h).
//
// Everything here runs on the main thread and never waits there: the bus
// addresses are looked up on a worker (the session bus's lookup may start a
// program), connections and calls are asynchronous, so a bus that accepts and
// then stalls leaves only a worker waiting. The connections are our own, not
// GIO's shared ones, which end the process when their bus goes away.
#include <gio/gio.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gtk_run_state.h"

namespace shell::gtk {

struct SystemWatch {
    GtkRunState* run = nullptr;  // none once stopped: late answers then change nothing
    GCancellable* cancel = g_cancellable_new();
    int refs = 1;  // the shell's, and one per answer still to come
    GDBusConnection* systemBus = nullptr;
    GDBusConnection* sessionBus = nullptr;
    std::string sessionPath;  // logind's object for our session, once known
    bool askedForAuto = false;
    std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
    GPowerProfileMonitor* power = nullptr;
    gulong powerHandler = 0;
};

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";
constexpr char kLoginSession[] = "org.freedesktop.login1.Session";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// Each screen saver: its bus name, which is also its interface, and its object.
constexpr std::pair<const char*, const char*> kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};
// An answer that has not come by then is not waited for.
constexpr gint kCallTimeoutMs = 5000;

SystemWatch* hold(SystemWatch* w) {
    ++w->refs;
    return w;
}

void release(SystemWatch* w) {
    if (--w->refs > 0) return;
    g_object_unref(w->cancel);
    delete w;
}

// ---- logind ----

void setLocked(SystemWatch* w, bool locked) {
    if (w->run != nullptr) w->run->systemHidden(HiddenCause::SessionLocked, locked);
}

void lockedHintRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) setLocked(w, g_variant_get_boolean(value));
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    release(w);
}

void readLockedHint(SystemWatch* w) {
    g_dbus_connection_call(w->systemBus, kLogin, w->sessionPath.c_str(), kProperties, "Get",
                           g_variant_new("(ss)", kLoginSession, "LockedHint"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, w->cancel, lockedHintRead, hold(w));
}

void onLoginSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                   GVariant* parameters, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    if (w->run == nullptr || w->sessionPath.empty() || w->sessionPath != path) return;
    const std::string name = member;
    if (name == "Lock" || name == "Unlock") {
        setLocked(w, name == "Lock");
        return;
    }
    if (name != "PropertiesChanged" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    const gchar** invalidated = nullptr;
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    if (g_strcmp0(interface, kLoginSession) == 0) {
        gboolean locked = FALSE;
        if (g_variant_lookup(changed, "LockedHint", "b", &locked)) {
            setLocked(w, locked);
        } else if (invalidated != nullptr && g_strv_contains(invalidated, "LockedHint")) {
            readLockedHint(w);
        }
    }
    g_variant_unref(changed);
    g_free(invalidated);
}

void sessionFound(GObject* source, GAsyncResult* result, gpointer data);

void askForSession(SystemWatch* w, bool byPid) {
    // Our own process's session first; a program started outside any
    // session (by a user service) takes the one logind calls the user's.
    GVariant* args = byPid ? g_variant_new("(u)", static_cast<guint32>(getpid())) : g_variant_new("(s)", "auto");
    g_dbus_connection_call(w->systemBus, kLogin, "/org/freedesktop/login1", kLoginManager,
                           byPid ? "GetSessionByPID" : "GetSession", args, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, w->cancel, sessionFound, hold(w));
    if (!byPid) w->askedForAuto = true;
}

void sessionFound(GObject* source, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (w->run != nullptr) {
        if (reply != nullptr) {
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            w->sessionPath = path;
            readLockedHint(w);
        } else if (!w->askedForAuto) {
            askForSession(w, false);
        }
    }
    if (reply != nullptr) g_variant_unref(reply);
    release(w);
}

void watchLogin(SystemWatch* w) {
    // Subscribed before the session is known, so no change between the
    // answers and the subscription is missed; signals of other sessions are
    // told apart by their path.
    for (const char* member : {"Lock", "Unlock"}) {
        w->subscriptions.emplace_back(w->systemBus, g_dbus_connection_signal_subscribe(
                                                        w->systemBus, kLogin, kLoginSession, member, nullptr, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, onLoginSignal, w, nullptr));
    }
    w->subscriptions.emplace_back(
        w->systemBus,
        g_dbus_connection_signal_subscribe(w->systemBus, kLogin, kProperties, "PropertiesChanged", nullptr,
                                           kLoginSession, G_DBUS_SIGNAL_FLAGS_NONE, onLoginSignal, w, nullptr));
    askForSession(w, true);
}

// ---- the screen saver ----

void setBlanked(SystemWatch* w, bool active) {
    if (w->run != nullptr) w->run->systemHidden(HiddenCause::ScreenSaver, active);
}

void onActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer data) {
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        gboolean active = FALSE;
        g_variant_get(parameters, "(b)", &active);
        setBlanked(static_cast<SystemWatch*>(data), active);
    }
}

void activeRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
        gboolean active = FALSE;
        g_variant_get(reply, "(b)", &active);
        // Only an active saver is news: a second one that is not active must
        // not undo the first one's word.
        if (active) setBlanked(w, true);
        g_variant_unref(reply);
    }
    release(w);
}

void watchScreenSavers(SystemWatch* w) {
    for (const auto& [name, path] : kScreenSavers) {
        w->subscriptions.emplace_back(w->sessionBus, g_dbus_connection_signal_subscribe(
                                                         w->sessionBus, name, name, "ActiveChanged", nullptr, nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, onActiveChanged, w, nullptr));
        g_dbus_connection_call(w->sessionBus, name, path, name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, w->cancel, activeRead, hold(w));
    }
}

// ---- connections ----

struct Addresses {
    gchar* system = nullptr;
    gchar* session = nullptr;
};

// GTask hands the addresses from its worker to the loop through GLib's own
// futex locks, which ThreadSanitizer does not see; both sides take this lock
// around the record so the hand-over is one it can follow.
std::mutex addressesHandOver;

void freeAddresses(gpointer data) {
    auto* a = static_cast<Addresses*>(data);
    g_free(a->system);
    g_free(a->session);
    delete a;
}

template <GDBusConnection* SystemWatch::*Bus, void (*Watch)(SystemWatch*)>
void connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    if (connection != nullptr && w->run != nullptr) {
        w->*Bus = connection;
        Watch(w);
    } else if (connection != nullptr) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
    }
    release(w);
}

void connect(SystemWatch* w, const gchar* address, GAsyncReadyCallback done) {
    if (address == nullptr) return;  // no such bus here
    g_dbus_connection_new_for_address(address,
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, w->cancel, done, hold(w));
}

void addressesFound(GObject*, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    auto* a = static_cast<Addresses*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    std::lock_guard<std::mutex> handOver(addressesHandOver);
    if (a != nullptr && w->run != nullptr) {
        connect(w, a->system, connected<&SystemWatch::systemBus, watchLogin>);
        connect(w, a->session, connected<&SystemWatch::sessionBus, watchScreenSavers>);
    }
    if (a != nullptr) freeAddresses(a);
    release(w);
}

// ---- power saver ----

void onPowerSaver(GObject* monitor, GParamSpec*, gpointer data) {
    auto* w = static_cast<SystemWatch*>(data);
    if (w->run == nullptr) return;
    w->run->systemPowerSaver(g_power_profile_monitor_get_power_saver_enabled(G_POWER_PROFILE_MONITOR(monitor)));
}

void keepSharedSystemBus(GObject*, GAsyncResult* result, gpointer) {
    // The monitor reads the power profile through GIO's shared system-bus
    // connection, which by default ends the process when the bus goes away.
    if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

void watchPower(SystemWatch* w) {
    w->power = g_power_profile_monitor_dup_default();
    if (w->power == nullptr) return;
    g_bus_get(G_BUS_TYPE_SYSTEM, w->cancel, keepSharedSystemBus, nullptr);
    w->powerHandler = g_signal_connect(w->power, "notify::power-saver-enabled", G_CALLBACK(onPowerSaver), w);
    onPowerSaver(G_OBJECT(w->power), nullptr, w);
}

}  // namespace

void startSystemWatch(GtkRunState& run) {
    if (run.systemWatch != nullptr) return;
    auto* w = new SystemWatch;
    w->run = &run;
    run.systemWatch = w;

    GTask* task = g_task_new(nullptr, w->cancel, addressesFound, hold(w));
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer, GCancellable*) {
        Addresses* a = nullptr;
        {
            std::lock_guard<std::mutex> handOver(addressesHandOver);
            a = new Addresses;
            a->system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
            a->session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        }
        g_task_return_pointer(t, a, freeAddresses);
    });
    g_object_unref(task);
    watchPower(w);
}

void stopSystemWatch(GtkRunState& run) {
    SystemWatch* w = run.systemWatch;
    if (w == nullptr) return;
    run.systemWatch = nullptr;
    w->run = nullptr;
    g_cancellable_cancel(w->cancel);
    // No signal reaches a subscription once it is gone, so nothing below
    // needs the watch to outlive this.
    for (const auto& [bus, id] : w->subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    w->subscriptions.clear();
    if (w->power != nullptr) {
        g_signal_handler_disconnect(w->power, w->powerHandler);
        g_object_unref(w->power);
        w->power = nullptr;
    }
    for (GDBusConnection** bus : {&w->systemBus, &w->sessionBus}) {
        if (*bus == nullptr) continue;
        g_dbus_connection_close(*bus, nullptr, nullptr, nullptr);
        g_object_unref(*bus);
        *bus = nullptr;
    }
    release(w);
}

}  // namespace shell::gtk
