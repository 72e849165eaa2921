#include "secure.h"

#include <exception>
#include <memory>

#include "config.h"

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
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < n;) {
        unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Continuation bytes after the lead, and the range allowed for the first of them (which
        // rules out overlong forms, surrogates and code points above U+10FFFF).
        std::size_t more = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) more = 1;
        else if (b == 0xE0) more = 2, lo = 0xA0;
        else if (b == 0xED) more = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) more = 2;
        else if (b == 0xF0) more = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) more = 3;
        else if (b == 0xF4) more = 3, hi = 0x8F;
        // The invalid part is the longest start of a well-formed sequence, at least the lead byte.
        std::size_t good = 1;
        bool complete = more > 0;
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= n) {
                return error("incomplete utf-8 byte sequence of " + bytes_of(n - i) + " from index " +
                             std::to_string(i));
            }
            unsigned char c = at(i + k);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) {
                complete = false;
                break;
            }
            ++good;
        }
        if (!complete)
            return error("invalid utf-8 sequence of " + bytes_of(good) + " from index " + std::to_string(i));
        i += good;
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
