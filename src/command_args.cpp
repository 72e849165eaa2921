#include "command_args.h"

#include <charconv>
#include <cstdio>

namespace velmor::commands {

namespace {

// A text as the reader quotes it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// Shortest digits that read back to the same number, never in exponent form, always with a
// decimal point: 3.5, 100000000000000000000.0.
std::string float_text(double d) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::null:
        case Json::value_t::discarded: break;
    }
    return "null";
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
    return "invalid value: " + unexpected(v) + ", expected " + std::string(expected);
}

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

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(message);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

void answer(platform::Responder& r, Result<void> value) {
    if (!value) r.reject(value.error());
    else r.json(nullptr);
}

void answer(platform::Responder& r, platform::Bytes value) { r.bytes(std::move(value)); }

namespace detail {

Result<const Json*> Binding::next_value(std::string_view& key) {
    key = keys_[next_++];
    if (std::holds_alternative<platform::Bytes>(call.payload)) return error(bytes_payload_text(command, key));
    const auto& object = std::get<Json>(call.payload);
    if (object.is_object())
        if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
    return error(missing_key_text(command, key));
}

}  // namespace detail

}  // namespace velmor::commands
