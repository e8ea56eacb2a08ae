// UTF-8 validation and trimming of Unicode white space.
#pragma once

#include <string_view>

namespace kv::utf8 {

bool is_valid(std::string_view text);
// Drops leading and trailing code points with the Unicode White_Space property; `text` must
// be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace kv::utf8
