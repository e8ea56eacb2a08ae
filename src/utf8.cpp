/*
 * Validates UTF-8 and trims Unicode white space from both ends of a string view. Both public
 * functions walk the text with decode, which reads one code point and rejects malformed, overlong,
 * out-of-range and surrogate sequences. Trimming from the back first steps over continuation bytes
 * with last_code_point_length, then decodes from there. Either trim stops at the first sequence it
 * cannot decode.
 */
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace kv::utf8 {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the sequence at the start of `text`; nothing for malformed, overlong or surrogate
// sequences.
std::optional<Decoded> decode(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    if (text.empty()) return std::nullopt;
    std::uint8_t lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // A lone continuation byte (0x80 to 0xBF) gives length 0, and leads above 0xF4 could only
    // encode values past U+10FFFF.
    if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
    // The mask keeps the lead's payload bits: for "C3 A9", 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
    // gives U+00E9.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    // The smallest value each length may encode; "C0 80" decodes to 0, below 0x80, and is refused
    // as overlong.
    constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Decoded{code_point, length};
}

bool is_white_space(char32_t c) {
    constexpr std::array<char32_t, 9> others{0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                             0x2029, 0x202F, 0x205F, 0x3000};
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
           std::ranges::find(others, c) != others.end();
}

std::size_t last_code_point_length(std::string_view text) {
    std::size_t length = 1;
    // Walks back over continuation bytes to the last lead byte, stopping at the start of the text.
    while (length < text.size() &&
           (static_cast<std::uint8_t>(text[text.size() - length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

}  // namespace

bool is_valid(std::string_view text) {
    while (!text.empty()) {
        auto decoded = decode(text);
        if (!decoded) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto decoded = decode(text);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        text.remove_prefix(decoded->length);
    }
    while (!text.empty()) {
        std::size_t length = last_code_point_length(text);
        auto decoded = decode(text.substr(text.size() - length));
        if (!decoded || !is_white_space(decoded->code_point)) break;
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace kv::utf8
