// The application context that the backend receives at start: identity, the embedded-page
// provider with its security policy, the default window icon and the permission check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::platform {

// A content-security-policy hash source for a page, "'sha256-…'".
struct CspHash {
    enum class Kind { Script, Style } kind;
    std::string source;
};

// Serves the shell's own pages; keys are paths with one leading "/".
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    virtual std::vector<CspHash> page_hashes(std::string_view key) const = 0;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
};

// Where a page call comes from: one of the embedded pages, or a remote page with its origin.
struct CallOrigin {
    bool local = false;
    std::string url;  // the caller's origin (or URL) when remote
};

struct CallSite {
    std::string command_key;  // "kv_zoom_in", "plugin:event|listen"
    std::string window_label;
    std::string webview_label;
    CallOrigin origin;
};

// Allowed (true) or refused (false); called before any handler runs.
using PermissionCheck = std::function<bool(const CallSite&)>;

struct Context {
    std::string product_name;
    std::string identifier;  // names the data directories
    std::string version;
    std::string content_security_policy;  // for the embedded pages, before page hashes
    std::shared_ptr<const AssetProvider> assets;
    std::optional<Image> default_window_icon;
    nlohmann::json plugin_settings = nlohmann::json::object();
    PermissionCheck permission_check;
};

}  // namespace kv::platform
