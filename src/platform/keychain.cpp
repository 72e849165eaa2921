#include "platform/keychain.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <libsecret/secret.h>

namespace velmor::platform {

namespace {

// Items are matched on service and account only: not on the schema's name, so that items that
// other tools stored under the same two attributes (secret-tool, for one) are found, not duplicated.
const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

const char* const kLocked = "the keychain is locked and was not unlocked";

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Takes a GError's text; the store's own wording goes to the page unchanged.
Error take(GError* e) {
    Error out{e && e->message ? e->message : "the keychain failed"};
    if (e) g_error_free(e);
    return out;
}

Attributes attributes(const std::string& service, const std::string& account) {
    return Attributes(secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

class SecretServiceKeychain final : public Keychain {
public:
    Result<std::optional<Bytes>> read(const std::string& service, const std::string& account) override {
        auto connection = connect();
        if (!connection) return Error{connection.error()};
        auto found = find(connection->get(), service, account, true);
        if (!found) return Error{found.error()};
        if (found->empty()) return std::optional<Bytes>{};
        SecretItem* item = found->front().get();
        Value value(secret_item_get_secret(item));
        if (!value) {
            GError* e = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &e)) return take(e);
            value.reset(secret_item_get_secret(item));
            if (!value) return error("the keychain answered no secret for the item");
        }
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        return std::optional<Bytes>(Bytes(bytes, bytes + length));
    }

    Result<void> write(const std::string& service, const std::string& account, std::string_view secret) override {
        auto connection = connect();
        if (!connection) return Error{connection.error()};
        auto found = find(connection->get(), service, account, false);
        if (!found) return Error{found.error()};
        Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        if (found->empty()) return create(connection->get(), service, account, value.get());
        GError* e = nullptr;
        if (!secret_item_set_secret_sync(found->front().get(), value.get(), nullptr, &e)) return take(e);
        return remove(*found, 1);
    }

    Result<void> erase(const std::string& service, const std::string& account) override {
        auto connection = connect();
        if (!connection) return Error{connection.error()};
        auto found = find(connection->get(), service, account, false);
        if (!found) return Error{found.error()};
        return remove(*found, 0);
    }

private:
    using Items = std::vector<Ref<SecretItem>>;

    // The shared Secret Service connection with its session, opened once for the process; a
    // failed attempt is tried again by the next call.
    Result<Ref<SecretService>> connect() {
        std::lock_guard g(connect_lock_);
        GError* e = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
        if (!service) return take(e);
        return Ref<SecretService>(service);
    }

    // Every item under the two names, newest first. Locked ones are unlocked first; when that is
    // refused or dismissed the call fails, since a locked item is not a missing one.
    static Result<Items> find(SecretService* connection, const std::string& service, const std::string& account,
                              bool load_secrets) {
        auto attrs = attributes(service, account);
        int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        for (bool tried = false;; tried = true) {
            GError* e = nullptr;
            GList* list = secret_service_search_sync(connection, &kSchema, attrs.get(),
                                                     static_cast<SecretSearchFlags>(flags), nullptr, &e);
            Items items;
            for (GList* l = list; l; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
            g_list_free(list);
            if (e) return take(e);
            std::vector<gpointer> locked;
            for (const auto& item : items)
                if (secret_item_get_locked(item.get())) locked.push_back(item.get());
            if (locked.empty()) {
                std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                    return secret_item_get_modified(a.get()) > secret_item_get_modified(b.get());
                });
                return items;
            }
            // Search again after unlocking: the items' locked flags are not refreshed in place.
            if (tried) return error(kLocked);
            if (auto unlocked = unlock(connection, locked); !unlocked) return Error{unlocked.error()};
        }
    }

    // A new item in the default collection, unlocking that first when it is locked.
    static Result<void> create(SecretService* connection, const std::string& service, const std::string& account,
                               SecretValue* value) {
        auto attrs = attributes(service, account);
        std::string label = account + " (" + service + ")";
        for (bool tried = false;; tried = true) {
            GError* e = nullptr;
            Ref<SecretCollection> collection(secret_collection_for_alias_sync(
                connection, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e));
            if (!collection) return e ? take(e) : error("the keychain has no default collection");
            if (secret_collection_get_locked(collection.get())) {
                if (tried) return error(kLocked);
                if (auto unlocked = unlock(connection, {collection.get()}); !unlocked) return unlocked;
                continue;
            }
            // Replacing: two first writes of one key at once still end with one item.
            Ref<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attrs.get(), label.c_str(), value,
                                                         SECRET_ITEM_CREATE_REPLACE, nullptr, &e));
            if (!item) return take(e);
            return {};
        }
    }

    // One unlock prompt at a time per process: libsecret waits forever on a prompt when another
    // thread of the same process prompts at once (the system prompter shows one at a time anyway).
    // A refused or dismissed prompt is no error here: the objects simply stay locked.
    static Result<void> unlock(SecretService* connection, const std::vector<gpointer>& objects) {
        static std::mutex one_prompt;
        std::lock_guard g(one_prompt);
        GList* list = nullptr;
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) list = g_list_prepend(list, *it);
        GError* e = nullptr;
        secret_service_unlock_sync(connection, list, nullptr, nullptr, &e);
        g_list_free(list);
        if (e) return take(e);
        return {};
    }

    static Result<void> remove(const Items& items, std::size_t from) {
        for (std::size_t i = from; i < items.size(); ++i) {
            GError* e = nullptr;
            if (!secret_item_delete_sync(items[i].get(), nullptr, &e)) return take(e);
        }
        return {};
    }

    std::mutex connect_lock_;
};

}  // namespace

std::unique_ptr<Keychain> secret_service_keychain() { return std::make_unique<SecretServiceKeychain>(); }

}  // namespace velmor::platform
