// Reading bytes as UTF-8, one sequence at a time, under the "maximal subpart" rule: an ill-formed
// sequence counts as its longest well-formed start, at least one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

struct Utf8Step {
    std::size_t length;  // the sequence's bytes, or those of its longest well-formed start
    bool valid;
    bool truncated;      // ill-formed only because the bytes ended inside it
};

// The sequence that starts at bytes[i] (i < bytes.size()).
inline Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return {1, true, false};
    // Continuation bytes after the lead, and the range allowed for the first of them (which rules
    // out overlong forms, surrogates and code points above U+10FFFF).
    std::size_t more = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) more = 1;
    else if (lead == 0xE0) more = 2, lo = 0xA0;
    else if (lead == 0xED) more = 2, hi = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) more = 2;
    else if (lead == 0xF0) more = 3, lo = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) more = 3;
    else if (lead == 0xF4) more = 3, hi = 0x8F;
    else return {1, false, false};
    for (std::size_t k = 1; k <= more; ++k) {
        if (i + k >= bytes.size()) return {k, false, true};
        const unsigned char c = at(i + k);
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {k, false, false};
    }
    return {more + 1, true, false};
}

}  // namespace velmor

namespace velmor {

// Bytes read as UTF-8; each ill-formed sequence (its longest valid start, at least one byte)
// becomes U+FFFD.
inline std::u32string utf8_decode_lossy(std::string_view bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto step = utf8_step(bytes, i);
        char32_t c = U'\uFFFD';
        if (step.valid) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            c = step.length == 1 ? lead : lead & (0xFF >> (step.length + 1));
            for (std::size_t k = 1; k < step.length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        out += c;
        i += step.length;
    }
    return out;
}

inline void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

inline std::string utf8_encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace velmor
