/*
 * Builds a D-Bus signal holding the count and emits it on the session bus. The bus connection is
 * opened by the first set() and reused by later ones.
 */
#include "platform/badge.h"

#include <gio/gio.h>

namespace velmor::platform {

namespace {

class LauncherBadge : public Badge {
public:
    // g_str_hash gives the same number for the same desktop id, so the object path does not change
    // between runs.
    explicit LauncherBadge(std::string desktop_id)
        : uri_("application://" + desktop_id),
          path_("/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri_.c_str()))) {}

    ~LauncherBadge() override {
        if (bus_) g_object_unref(bus_);
    }

    Result<void> set(std::optional<std::int64_t> count) override {
        GError* err = nullptr;
        // The connection is kept: the signal is written out by GDBus's own thread after this
        // returns, and a dropped connection would drop it unsent.
        if (bus_ && g_dbus_connection_is_closed(bus_)) g_clear_object(&bus_);
        // After a failure bus_ stays null, so the next set() tries to connect again.
        if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!bus_) return fail(err);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
        // No count sends 0 with count-visible false, while a count of 0 is sent as visible.
        g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
        if (!g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                           g_variant_new("(sa{sv})", uri_.c_str(), &props), &err))
            return fail(err);
        return {};
    }

private:
    // Takes over err and frees it, after copying its message.
    static Error fail(GError* err) {
        std::string text = err ? err->message : "the session bus is not available";
        g_clear_error(&err);
        return error(text);
    }

    // uri_ must stay declared before path_, whose initialiser reads it.
    std::string uri_, path_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::shared_ptr<Badge> launcher_badge(std::string desktop_id) {
    return std::make_shared<LauncherBadge>(std::move(desktop_id));
}

}  // namespace velmor::platform
