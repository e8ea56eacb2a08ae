#include "platform/gtk/launch_links.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace kv::platform::gtk {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    return std::ranges::all_of(
        text, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The scheme of a URL, up to its first ":", in lower case. Read as the URL rules read it:
// leading controls and spaces are dropped, tabs and newlines anywhere, so that the argument
// the shell's URL parser takes for a link is one here too.
std::optional<std::string> scheme_of(std::string_view text) {
    auto start = std::ranges::find_if(text, [](unsigned char c) { return c > ' '; });
    std::string scheme;
    for (auto c = start; c != text.end(); ++c) {
        if (*c == ':') return is_scheme(scheme) ? std::optional(lower(scheme)) : std::nullopt;
        if (*c != '\t' && *c != '\n' && *c != '\r') scheme += *c;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> deep_link_schemes(const nlohmann::json& plugin_settings) {
    std::vector<std::string> schemes;
    const auto* listed = &plugin_settings;
    for (const char* key : {"deep-link", "desktop", "schemes"}) {
        if (!listed->is_object()) return schemes;
        auto found = listed->find(key);
        if (found == listed->end()) return schemes;
        listed = &*found;
    }
    if (!listed->is_array()) return schemes;
    for (const auto& scheme : *listed)
        if (scheme.is_string() && is_scheme(scheme.get<std::string>()))
            schemes.push_back(lower(scheme.get<std::string>()));
    return schemes;
}

std::vector<std::string> links_among(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& schemes) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        auto scheme = scheme_of(argv[i]);
        if (scheme && std::ranges::find(schemes, *scheme) != schemes.end())
            links.push_back(argv[i]);
    }
    return links;
}

}  // namespace kv::platform::gtk
