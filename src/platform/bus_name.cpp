/*
 * Sends the bus daemon one blocking ReleaseName request for the default application's id.
 */
#include "platform/bus_name.h"

#include <gio/gio.h>

#include <iostream>

namespace velmor::platform {

void release_bus_name() {
    GApplication* app = g_application_get_default();
    GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
    const char* name = app ? g_application_get_application_id(app) : nullptr;
    if (!bus || !name) return;
    GError* err = nullptr;
    // The calling thread waits here, for 5000 ms at most. A failed call is logged and not reported
    // to the caller; the number in the reply is not read.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (reply) g_variant_unref(reply);
    if (err) {
        std::cerr << "the bus name is not released: " << err->message << std::endl;
        g_error_free(err);
    }
}

}  // namespace velmor::platform
