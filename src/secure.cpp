#include "secure.h"

#include <exception>
#include <memory>

#include "config.h"
#include "utf8.h"

namespace velmor::secure {

namespace {

// Installed by the first entry made; concurrent first calls wait for that one installation.
platform::Keychain& store() {
    static const std::unique_ptr<platform::Keychain> installed = platform::secret_service_keychain();
    return *installed;
}

std::string bytes_of(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Runs keychain work on the blocking pool; a task that cannot deliver its result fails with the
// runtime's text.
template <class F>
runtime::Task<std::invoke_result_t<F>> on_blocking_pool(F work) {
    try {
        co_return co_await runtime::blocking(std::move(work));
    } catch (const std::exception& e) {
        co_return Error{e.what()};
    }
}

}  // namespace

Result<Entry> entry(const std::string& key) {
    const std::string& service = config::context().identifier;
    // Attribute values travel as C strings: a NUL would cut the name short and reach another item.
    if (key.find('\0') != std::string::npos) return error("the keychain account must not contain a NUL character");
    return Entry{&store(), service, key};
}

Result<std::optional<std::string>> get_blocking(const std::string& key) {
    auto e = entry(key);
    if (!e) return Error{e.error()};
    auto data = e->store->read(e->service, e->account);
    if (!data) return Error{data.error()};
    if (!*data) return std::optional<std::string>{};
    const auto& bytes = **data;
    auto text = decode_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!text) return Error{text.error()};
    return std::optional<std::string>(std::move(*text));
}

Result<void> set_blocking(const std::string& key, const std::string& value) {
    auto e = entry(key);
    if (!e) return Error{e.error()};
    return e->store->write(e->service, e->account, value);
}

Result<void> remove_blocking(const std::string& key) {
    auto e = entry(key);
    if (!e) return Error{e.error()};
    return e->store->erase(e->service, e->account);
}

Result<std::string> decode_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto step = utf8_step(bytes, i);
        if (step.truncated)
            return error("incomplete utf-8 byte sequence of " + bytes_of(step.length) + " from index " +
                         std::to_string(i));
        if (!step.valid)
            return error("invalid utf-8 sequence of " + bytes_of(step.length) + " from index " + std::to_string(i));
        i += step.length;
    }
    return std::string(bytes);
}

// The work is named before it is awaited: GCC 12 destroys a temporary closure in a co_await
// operand twice.
runtime::Task<Result<std::optional<std::string>>> secure_get(std::string key) {
    auto work = [key = std::move(key)] { return get_blocking(key); };
    co_return co_await on_blocking_pool(std::move(work));
}

runtime::Task<Result<void>> secure_set(std::string key, std::string value) {
    auto work = [key = std::move(key), value = std::move(value)] { return set_blocking(key, value); };
    co_return co_await on_blocking_pool(std::move(work));
}

runtime::Task<Result<void>> secure_remove(std::string key) {
    auto work = [key = std::move(key)] { return remove_blocking(key); };
    co_return co_await on_blocking_pool(std::move(work));
}

}  // namespace velmor::secure
