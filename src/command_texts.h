// The texts of the command layer and of its JSON reader, written once for every road a page call
// takes (the program's commands, the framework's own, the exchange records).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "result.h"

namespace velmor::commands {

// How a value is named in a message: "integer `5`", "string \"x\"", "map", ...
std::string unexpected(const nlohmann::json& value);
// "invalid type: <value>, expected <what>": the value's JSON type is not the one asked for.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "invalid value: <value>, expected <what>": the type fits, the value does not (out of range).
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);
std::string bytes_payload_text(std::string_view command, std::string_view key);

template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
    else return "";
}

template <class I>
concept ReadableInteger = std::integral<I> && !std::is_same_v<I, bool> && !integer_name<I>().empty();

// Integers are exact: a fraction is the wrong type, a number outside the width a wrong value.
template <ReadableInteger I>
Result<I> read_integer(const nlohmann::json& v) {
    constexpr auto name = integer_name<I>();
    if (v.is_number_unsigned()) {
        if (auto u = v.get<std::uint64_t>(); std::in_range<I>(u)) return I(u);
        return error(invalid_value(v, name));
    }
    if (v.is_number_integer()) {
        if (auto s = v.get<std::int64_t>(); std::in_range<I>(s)) return I(s);
        return error(invalid_value(v, name));
    }
    return error(invalid_type(v, name));
}

}  // namespace velmor::commands
