/*
 * Turns the page's JSON arguments into C++ values and sends the null and raw-byte answers. Binding
 * finds the value under each key in turn, then a Reader checks its type and converts it or returns
 * error text.
 */
#include "command_args.h"

namespace velmor::commands {

Result<bool> Reader<bool>::read(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return error(invalid_type(v, "a boolean"));
}

Result<std::string> Reader<std::string>::read(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return error(invalid_type(v, "a string"));
}

Result<std::vector<std::string>> Reader<std::vector<std::string>>::read(const Json& v) {
    if (!v.is_array()) return error(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto s = Reader<std::string>::read(item);
        // One bad item fails the whole list: ["a", 1] gives the string reader's error for 1.
        if (!s) return error(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Result<Language> Reader<Language>::read(const Json& v) {
    if (!v.is_string()) return error(invalid_type(v, "`ru` or `en`"));
    const auto& text = v.get_ref<const std::string&>();
    if (auto l = language_from(text)) return *l;
    return error("unknown variant `" + text + "`, expected `ru` or `en`");
}

void answer(platform::Responder& r, Result<void> value) {
    if (!value) r.reject(value.error());
    else r.json(nullptr);
}

void answer(platform::Responder& r, platform::Bytes value) { r.bytes(std::move(value)); }

namespace detail {

Result<const Json*> Binding::next_value(std::string_view& key) {
    // Set before any check, so the caller can name the key in its own errors; BodyFor guarantees
    // one key per page argument.
    key = keys_[next_++];
    if (std::holds_alternative<platform::Bytes>(call.payload)) return error(bytes_payload_text(command, key));
    const auto& object = std::get<Json>(call.payload);
    // A payload that is no object counts as a missing key, but a key holding null is found. The
    // pointer aims into the call's payload and must not outlive it.
    if (object.is_object())
        if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
    return error(missing_key_text(command, key));
}

}  // namespace detail

}  // namespace velmor::commands
