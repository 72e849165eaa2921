/*
 * Builds the error sentences for commands whose JSON arguments do not fit. unexpected() turns a
 * JSON value into a short name with its content, using quoted() for strings and float_text() for
 * floating-point numbers; invalid_type() and invalid_value() then set that name against what was
 * expected. The other texts join names and messages into fixed wording. Nothing here keeps state
 * between calls.
 */
#include "command_texts.h"

#include <charconv>
#include <cstdio>

namespace velmor::commands {

using Json = nlohmann::json;

namespace {

// A text as the reader quotes it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, miss the control range below
    // and pass through unchanged. As signed chars they would be negative and count as less than
    // 0x20.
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
// decimal point: 3.5, 100000000000000000000.0, 0.0000001. The shortest digits come from the
// scientific form; the fixed form of std::to_chars writes a large number's exact expansion.
std::string float_text(double d) {
    // The number must be finite, since "inf" and "nan" have no 'e' to split at. The longest result
    // has a sign, 17 digits, a point and an exponent such as e-308: 24 characters, so 32 are
    // enough.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    std::string_view s(buf, std::size_t(end - buf));
    std::string out;
    if (s.front() == '-') {
        out = "-";
        s.remove_prefix(1);
    }
    const auto e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus, so a '+' is stepped over and a '-' is left
    // in.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    const long point = long(exponent) + 1;  // digits before the decimal point
    // For 1e-7 the digits are "1" and point is -6, so six zeros go before the digit. For 1e20
    // point is 21, and the next case appends 20 zeros.
    if (point <= 0) return out + "0." + std::string(std::size_t(-point), '0') + digits;
    if (std::size_t(point) >= digits.size())
        return out + digits + std::string(std::size_t(point) - digits.size(), '0') + ".0";
    return out + digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
}

}  // namespace

std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Read as unsigned because a value above the int64_t maximum would otherwise print as a
        // negative number.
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

}  // namespace velmor::commands
