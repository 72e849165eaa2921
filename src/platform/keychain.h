// The system keychain: generic-password items named by a service and an account. On Linux the
// Secret Service (gnome-keyring, KWallet, ...) through libsecret.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.h"
#include "result.h"

namespace velmor::platform {

// Every call blocks on the keychain (and on its unlock prompt): never call it from the main thread.
// An item is found by its service and account attributes alone, whatever else it carries, so items
// written by other tools under the same two names are the same item. Items of a locked collection
// are unlocked first; when that fails the call fails instead of treating them as absent.
class Keychain {
public:
    virtual ~Keychain() = default;
    // The item's secret bytes; none when there is no item.
    virtual Result<std::optional<Bytes>> read(const std::string& service, const std::string& account) = 0;
    // Creates the item or replaces its secret; any further item under the same names is deleted.
    virtual Result<void> write(const std::string& service, const std::string& account, std::string_view secret) = 0;
    // Deletes every item under the names; none is not an error.
    virtual Result<void> erase(const std::string& service, const std::string& account) = 0;
};

// The Secret Service keychain. Cheap to make: it connects on first use and keeps the connection.
std::unique_ptr<Keychain> secret_service_keychain();

}  // namespace velmor::platform
