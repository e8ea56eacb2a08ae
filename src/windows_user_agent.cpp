/*
 * Chooses a browser user agent string at compile time: a desktop browser string for Windows, macOS
 * or Linux, and a generic string for any other platform. The shell's product token is then
 * appended.
 */
#include "windows_user_agent.hpp"

#include <string_view>

namespace kv::windows {

std::string build_user_agent() {
#if defined(_WIN32)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
#elif defined(__APPLE__)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
        "Gecko) Version/17.0 Safari/605.1.15";
#elif defined(__linux__)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
#else
    constexpr std::string_view platform_string =
        "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36";
#endif
    // The product token always comes last, separated by one space, whichever platform string was
    // chosen.
    return std::string(platform_string) + " Kovarune-Desktop/0.0.0";
}

}  // namespace kv::windows
