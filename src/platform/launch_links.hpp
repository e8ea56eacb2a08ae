// The deep links of a launch: those of its arguments that are URLs of one of the
// application's own schemes, as the deep-link settings name them. Free of the toolkit.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::platform {

// The schemes listed under "deep-link" → "desktop" → "schemes" of the plug-in settings, in
// lower case; none when the settings list none.
std::vector<std::string> deep_link_schemes(const nlohmann::json& plugin_settings);

// The arguments after the program path that are URLs, as the shell's URL parser reads them,
// of one of `schemes` (compared without regard to case), in their order.
std::vector<std::string> links_among(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& schemes);

}  // namespace kv::platform
