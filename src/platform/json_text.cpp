/*
 * Writes a JSON value as compact text by walking arrays and objects itself, so that every float
 * goes through write_float(). All other values, and every object key, are written by the library's
 * dump, which escapes them and replaces invalid UTF-8.
 */
#include "platform/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace kv::json_text {

std::string write_float(double value) {
    if (!std::isfinite(value)) return "null";
    // Shortest round-trip digits; no double needs more than 24 characters in that form.
    std::array<char, 32> buffer{};
    auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), written.ptr);
    // to_chars gives 1.0 as "1", which becomes "1.0"; 1e21 gives "1e+21", which has an "e" and
    // stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

namespace {

void append(std::string& out, const platform::Json& value) {
    if (value.is_number_float()) {
        out += write_float(value.get<double>());
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            // std::exchange returns the old flag, so only the first element goes without a comma.
            if (!std::exchange(first, false)) out += ',';
            append(out, element);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!std::exchange(first, false)) out += ',';
            out +=
                platform::Json(key).dump(-1, ' ', false, platform::Json::error_handler_t::replace);
            out += ':';
            append(out, member);
        }
        out += '}';
    } else {
        // Integers, strings, booleans and null.
        out += value.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
    }
}

}  // namespace

std::string write(const platform::Json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace kv::json_text
