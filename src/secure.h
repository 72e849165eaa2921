// Secure storage: the page's secrets (its device-session token) as items of the system keychain,
// one per key, under the application identifier as service and the page's key as account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.h"
#include "result.h"
#include "runtime/runtime.h"

namespace velmor::secure {

// One keychain item, opened afresh for every call. The store behind it is installed once per
// process, on the first entry made.
struct Entry {
    platform::Keychain* store;
    std::string service;
    std::string account;
};

Result<Entry> entry(const std::string& key);

// The keychain work of the three commands; each blocks, so each runs on the blocking pool.
// Reading a key without an item answers none; removing one succeeds.
Result<std::optional<std::string>> get_blocking(const std::string& key);
Result<void> set_blocking(const std::string& key, const std::string& value);
Result<void> remove_blocking(const std::string& key);

// The stored bytes as text; invalid UTF-8 fails with where the bad sequence starts and its length.
Result<std::string> decode_utf8(std::string_view bytes);

// The commands `secure_get`, `secure_set` and `secure_remove`: the blocking work above on the
// blocking pool. `secure_get` answers the text or none (null to the page); the other two nothing.
runtime::Task<Result<std::optional<std::string>>> secure_get(std::string key);
runtime::Task<Result<void>> secure_set(std::string key, std::string value);
runtime::Task<Result<void>> secure_remove(std::string key);

}  // namespace velmor::secure
