// The user agent of main: the platform's browser string and the shell's product token.
#pragma once

#include <string>

namespace kv::windows {

std::string build_user_agent();

}  // namespace kv::windows
