#include <mutex>

#include <libnotify/notify.h>

#include "platform.h"

void showDesktopNotification(const std::string& title, const std::string& body) {
    // libnotify's set-up and its lazily made connection to the service are not
    // safe to race, and page calls arrive on tasks of their own.
    static std::mutex mu;
    std::lock_guard lock(mu);
    static const bool ready = notify_init("Vantrel");
    if (!ready) return;

    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
    GError* error = nullptr;
    // Without a notification service this fails at once (ServiceUnknown);
    // the failure is dropped.
    notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(n);
}
