// The application context: the configuration the shell is built with, its package information,
// the default window icon, the embedded pages and the permission authority, assembled once at
// start on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.hpp"
#include "platform/context.hpp"
#include "platform/result.hpp"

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

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    bool operator==(const Version&) const = default;
};
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
Result<Version> parse_version(std::string_view text);
std::string to_string(const Version& version);

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};
Result<PackageInfo> package_info();

// A 32 × 32 RGBA square in the product's blue with rounded corners and the white mark "KOVA".
platform::Image default_window_icon();

// The builder: a fixed sequence of construction steps. Panics when one of them fails.
platform::Context build(assets::Table table);

// `kv::run` is the start routine itself, so the context thread's entry lives here.
namespace run {

// Builds the application context on a thread with an 8 MiB stack and waits for it. Does not
// return when the thread cannot be started or the builder panics: the process ends with 101.
platform::Context inner(assets::Table table);

// The thread part of `inner`, for any builder.
platform::Context on_context_thread(std::function<platform::Context()> builder);

// The one line written to standard error after a panic of the builder.
inline constexpr std::string_view builder_panicked_line =
    "the generated context panicked during its creation\n";

}  // namespace run

}  // namespace kv::context
