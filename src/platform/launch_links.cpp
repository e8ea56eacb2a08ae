/*
 * Reads the deep-link schemes from the plug-in settings and picks out the launch arguments that
 * parse as URLs of those schemes.
 */
#include "platform/launch_links.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "url.hpp"

namespace kv::platform {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
    // "x-app+1" passes; "1app", "my app" and "" do not.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    return std::ranges::all_of(
        text, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::vector<std::string> deep_link_schemes(const nlohmann::json& plugin_settings) {
    std::vector<std::string> schemes;
    const auto* listed = &plugin_settings;
    // Each level must be an object holding the next key; a missing key or a non-object anywhere
    // gives no schemes.
    for (const char* key : {"deep-link", "desktop", "schemes"}) {
        if (!listed->is_object()) return schemes;
        auto found = listed->find(key);
        if (found == listed->end()) return schemes;
        listed = &*found;
    }
    if (!listed->is_array()) return schemes;
    // Entries that are not strings, or are not valid schemes, are skipped one by one rather than
    // voiding the list.
    for (const auto& scheme : *listed)
        if (scheme.is_string() && is_scheme(scheme.get<std::string>()))
            schemes.push_back(lower(scheme.get<std::string>()));
    return schemes;
}

std::vector<std::string> links_among(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& schemes) {
    std::vector<std::string> links;
    // Index 0 is the program path and is never taken as a link.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        // Read as the shell reads a link, so that pages are never handed one it refuses.
        auto parsed = url::parse(argv[i]);
        // The parsed scheme must equal one of the lower-cased schemes exactly. The argument is
        // kept as it was typed, not as parsed.
        if (parsed && std::ranges::find(schemes, parsed->scheme) != schemes.end())
            links.push_back(argv[i]);
    }
    return links;
}

}  // namespace kv::platform
