// The shell's JSON writer: compact text, floats in the shortest form that reads back to the same
// 64-bit float.
#pragma once

#include <string>

#include "platform/json.hpp"

namespace kv::json_text {

// "1.1", "1.2000000000000002"; an integral value keeps its point ("1.0") so that it reads back
// as a float. JSON has no NaN or infinity: those are "null".
std::string write_float(double value);
// Compact JSON text of `value`, members in their stored order, floats by write_float(); text that
// is not valid UTF-8 is replaced by U+FFFD rather than failing.
std::string write(const platform::Json& value);

}  // namespace kv::json_text
