/*
 * Talks to the desktop's notification service over D-Bus and starts programs through GLib.
 * SessionCenter's methods first ask connection() for bus_, then hand a method name, parameters and
 * the expected reply type to call(), which turns GDBus's answer or error into a Result for the
 * caller's callback. listen() uses the same connection but receives signals instead of replies.
 * bus_ and no_bus_ are plain members without a lock, so the methods belong on one thread.
 * SpawnedPrograms keeps no state and reports a failed start as text.
 */
#include "platform/notifications.h"

#include <gio/gio.h>

#include <algorithm>

namespace velmor::platform {

namespace {

// Used both as the bus name and as the interface name, which are the same string for this service.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Takes ownership of err: it is freed here, so the caller must not touch its pointer afterwards. A
// null err gives the fallback text.
std::string text_of(GError* err, const char* otherwise) {
    std::string text = otherwise;
    if (err) {
        // Removes the GDBus.Error prefix with the remote error's name, leaving the part a user can
        // read.
        g_dbus_error_strip_remote_error(err);
        text = err->message;
    }
    g_clear_error(&err);
    return text;
}

using Answer = std::function<void(Result<GVariant*>)>;

// An asynchronous call; its answer comes in the calling thread's thread-default main context,
// which is the main loop's for calls made on the main thread. The reply is unreffed after `done`.
void call(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
          GVariant* params, const char* reply_type, Answer done) {
    // A reply whose type differs from reply_type arrives as an error, so the callbacks can unpack
    // a reply without checking it first. A null reply_type accepts whatever comes.
    g_dbus_connection_call(
        bus, name, path, iface, method, params, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            // Takes back the Answer allocated for this call, so it is deleted on both the error
            // and the success path.
            std::unique_ptr<Answer> done(static_cast<Answer*>(data));
            GError* err = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
            if (!reply) return (*done)(error(text_of(err, "the notification service did not answer")));
            (*done)(reply);
            g_variant_unref(reply);
        },
        new Answer(std::move(done)));
}

class SessionCenter : public NotificationCenter {
public:
    ~SessionCenter() override {
        // bus_ is an owned reference, taken in connection().
        if (bus_) g_object_unref(bus_);
    }

    void find(std::function<void(bool)> done) override {
        GDBusConnection* bus = connection();
        if (!bus) return done(false);
        // Held by the first answer for the second call.
        std::shared_ptr<GDBusConnection> held(G_DBUS_CONNECTION(g_object_ref(bus)), g_object_unref);
        // Two questions in turn: does the name have an owner now, and if not, could the bus start
        // one. A service that is installed but not running fails the first and passes the second.
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
             g_variant_new("(s)", kName), "(b)", [held, done = std::move(done)](Result<GVariant*> owned) mutable {
                 // Stays FALSE when the call itself failed, so an error leads to the second
                 // question just like a missing owner.
                 gboolean has = FALSE;
                 if (owned) g_variant_get(*owned, "(b)", &has);
                 if (has) return done(true);
                 // Many desktops start the service on demand.
                 call(held.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "ListActivatableNames", nullptr, "(as)", [done = std::move(done)](Result<GVariant*> names) {
                          bool found = false;
                          if (names) {
                              GVariantIter* it = nullptr;
                              const char* name = nullptr;
                              // The format allocates the iterator, which has to be freed below.
                              // The strings read through it with &s belong to the reply and are
                              // only borrowed.
                              g_variant_get(*names, "(as)", &it);
                              while (!found && g_variant_iter_next(it, "&s", &name)) found = g_str_equal(name, kName);
                              g_variant_iter_free(it);
                          }
                          done(found);
                      });
             });
    }

    void server_information(std::function<void(Result<void>)> done) override {
        GDBusConnection* bus = connection();
        if (!bus) return done(error(no_bus_));
        // The four strings are not read: a well-formed reply is all that counts as success.
        call(bus, kName, kPath, kName, "GetServerInformation", nullptr, "(ssss)",
             [done = std::move(done)](Result<GVariant*> r) {
                 if (!r) return done(error(r.error()));
                 done({});
             });
    }

    void capabilities(std::function<void(Result<std::vector<std::string>>)> done) override {
        GDBusConnection* bus = connection();
        if (!bus) return done(error(no_bus_));
        call(bus, kName, kPath, kName, "GetCapabilities", nullptr, "(as)", [done = std::move(done)](Result<GVariant*> r) {
            if (!r) return done(error(r.error()));
            // Copies are needed because the iterator yields pointers into the reply, which is
            // released after this callback.
            std::vector<std::string> caps;
            GVariantIter* it = nullptr;
            const char* cap = nullptr;
            g_variant_get(*r, "(as)", &it);
            while (g_variant_iter_next(it, "&s", &cap)) caps.emplace_back(cap);
            g_variant_iter_free(it);
            done(std::move(caps));
        });
    }

    void notify(const Notification& n, std::function<void(Result<std::uint32_t>)> done) override {
        GDBusConnection* bus = connection();
        if (!bus) return done(error(no_bus_));
        GVariantBuilder actions;
        // The definite type lets an empty list still become a valid empty array.
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        for (const auto& a : n.actions) g_variant_builder_add(&actions, "s", a.c_str());
        GVariantBuilder hints;
        // A dictionary from string to variant: each value is boxed, so text and booleans can stand
        // side by side.
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
        // Exactly one of the two sound hints is sent, depending on silent.
        if (n.silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        else g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound_name.c_str()));
        // Consumes both builders, which must not be used again. The new value is a floating
        // reference that the D-Bus call takes over, so nothing is unreffed here.
        GVariant* params = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), n.replaces_id, "", n.summary.c_str(),
                                         n.body.c_str(), &actions, &hints, n.expire_timeout);
        call(bus, kName, kPath, kName, "Notify", params, "(u)", [done = std::move(done)](Result<GVariant*> r) {
            if (!r) return done(error(r.error()));
            // The number that close() and a later replaces_id refer to.
            guint32 id = 0;
            g_variant_get(*r, "(u)", &id);
            done(std::uint32_t(id));
        });
    }

    void close(std::uint32_t id) override {
        // Without a bus there is nothing to close, and the answer is ignored, so a failure stays
        // silent.
        if (GDBusConnection* bus = connection())
            call(bus, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id), nullptr, [](auto) {});
    }

    bool listen(NotificationEvents events) override {
        GDBusConnection* bus = connection();
        if (!bus) return false;
        // Only the service's signals: GDBus follows the name to its current owner, also one the
        // bus starts later.
        g_dbus_connection_signal_subscribe(
            bus, kName, kName, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* params,
               gpointer data) {
                // Owned by the subscription, which deletes it through the function passed last.
                const auto& e = *static_cast<NotificationEvents*>(data);
                guint32 id = 0;
                const char* text = nullptr;
                // Unlike replies, signals arrive without a type check, so the type is tested
                // before unpacking. A signal with another name or shape is ignored.
                if (g_str_equal(member, "ActionInvoked") && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
                    // text points into params and is valid only during this handler; the callback
                    // receives a std::string made from it.
                    g_variant_get(params, "(u&s)", &id, &text);
                    if (e.action_invoked) e.action_invoked(id, text);
                } else if (g_str_equal(member, "ActivationToken") &&
                           g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
                    g_variant_get(params, "(u&s)", &id, &text);
                    if (e.activation_token) e.activation_token(id, text);
                } else if (g_str_equal(member, "NotificationClosed") &&
                           g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
                    guint32 reason = 0;
                    // The reason has to be unpacked with the id but is not passed on.
                    g_variant_get(params, "(uu)", &id, &reason);
                    if (e.closed) e.closed(id);
                }
            },
            new NotificationEvents(std::move(events)), [](gpointer data) { delete static_cast<NotificationEvents*>(data); });
        return true;
    }

private:
    // The session bus, connected on first use and again after it closed.
    GDBusConnection* connection() {
        // Drops the closed connection and sets bus_ to null, so the next block connects again.
        if (bus_ && g_dbus_connection_is_closed(bus_)) g_clear_object(&bus_);
        if (!bus_) {
            GError* err = nullptr;
            bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
            // Callers only see a null pointer, so the reason is kept here for the error they
            // return.
            if (!bus_) no_bus_ = text_of(err, "the session bus is not available");
        }
        // Borrowed: code that needs the connection beyond the current call takes its own
        // reference, as find() does.
        return bus_;
    }

    GDBusConnection* bus_ = nullptr;
    std::string no_bus_ = "the session bus is not available";
};

class SpawnedPrograms : public Programs {
public:
    bool installed(const std::string& name) override {
        gchar* found = g_find_program_in_path(name.c_str());
        g_free(found);
        return found != nullptr;
    }

    Result<void> start(const std::vector<std::string>& argv) override {
        std::vector<char*> args;
        // The pointers borrow from argv, which outlives the call; the cast only satisfies GLib's
        // signature.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // GLib finds the end of the vector by this null.
        args.push_back(nullptr);
        // Reports failures to start, such as a program that is not found; the program's later exit
        // status is not seen here.
        GError* err = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child
        // that it waits for at once: the program itself is never our child, so no zombie is left.
        if (g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err))
            return {};
        std::string text = err ? err->message : "the program could not be started";
        g_clear_error(&err);
        return error(text);
    }
};

}  // namespace

// Creating the object does not connect; the first method that needs the bus does.
std::shared_ptr<NotificationCenter> session_notification_center() { return std::make_shared<SessionCenter>(); }

std::shared_ptr<Programs> system_programs() { return std::make_shared<SpawnedPrograms>(); }

}  // namespace velmor::platform
