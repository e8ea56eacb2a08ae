// The shell's configuration and package information, read from the compiled-in config/app.json.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "semver.hpp"

namespace kv::context {

// What the shell's configuration (config/app.json) hands to the webview shell; the file also
// records the settings that stay at the webview shell's defaults.
struct Config {
    std::string product_name;
    std::string identifier;
    std::string content_security_policy;
    // plug-in key → settings; "$erp-host" in the file stands for the ERP host
    nlohmann::json plugins;
};

// Reads the configuration; `erp_host` fills the deep-link plug-in's app-link host.
Result<Config> configuration(std::string_view erp_host);

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};
Result<PackageInfo> package_info();

}  // namespace kv::context
