// The permission set: manifests that name what may be granted, capabilities that grant it to
// windows and page origins, the resolved capability table they turn into, and the check that
// every page call passes before any handler runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"
#include "platform/result.hpp"

namespace kv::acl {

// The key of the application's own manifest; its commands are keyed by their plain names.
inline constexpr std::string_view APP_MANIFEST_KEY = "__app-acl__";

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
    bool operator==(const ScopeValues&) const = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // commands
    std::vector<std::string> deny;
    ScopeValues scope;
};

// Members are permissions or sets of the same manifest, or "<manifest>:<identifier>" elsewhere.
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> members;
};

struct Manifest {
    std::string key;
    std::optional<PermissionSet> default_set;  // identifier "default"
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
};
using Manifests = std::map<std::string, Manifest, std::less<>>;

Result<Manifest> parse_manifest(const nlohmann::json& document);

// "*" matches any run of characters, "?" any one; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// A remote page pattern. An empty path (or "/"), query or fragment accepts any.
struct UrlPattern {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;  // with the scheme's default filled in
    std::string path;
    std::string query;
    std::string fragment;
};
Result<UrlPattern> parse_url_pattern(std::string_view text);
// Scheme, host and port exact; path, query and fragment as globs unless empty.
bool url_matches(const UrlPattern& pattern, std::string_view url);

// "scheme://host[:port]" of an absolute URL, the port only when it is not the default.
Result<std::string> origin_of(std::string_view url);

struct Local {};
struct Remote {
    UrlPattern pattern;
};
using ExecutionContext = std::variant<Local, Remote>;

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;  // glob patterns on labels
    std::vector<std::string> webviews;
    std::vector<ExecutionContext> contexts;  // remote ones first, then local
    std::vector<std::string> permissions;    // "allow-kv-zoom-in", "core:default", ...
};
// The remote entry "$erp-origin" stands for `erp_origin`.
// Without an ERP origin (a base URL that does not parse) the ERP context is left out.
Result<Capability> parse_capability(const nlohmann::json& document,
                                    const std::optional<std::string>& erp_origin);

struct AllowedEntry {
    std::string capability;
    std::string permission;  // qualified: "core:window:allow-show", "allow-kv-zoom-in"
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    ExecutionContext context;
};

struct ResolvedTable {
    std::map<std::string, std::vector<AllowedEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<AllowedEntry>, std::less<>> denied;
    std::map<std::string, ScopeValues, std::less<>> command_scopes;
    std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by manifest key
};

// "kv_zoom_in" for the application's commands; "plugin:<key without core:>|<command>" else.
std::string command_key(std::string_view manifest_key, std::string_view command);

// Expands every grant (sets recursively) in capability order: one entry per allowed command
// and execution context. Fails on a grant or member that no manifest holds, or a cycle.
Result<ResolvedTable> resolve(const Manifests& manifests, std::span<const Capability> capabilities);

struct Authority {
    Manifests manifests;
    ResolvedTable table;
};
bool has_app_manifest(const Authority& authority);

// The manifests and capabilities compiled in from config/, the main window's remote origin
// taken from the ERP base URL.
Result<Authority> build_authority(std::string_view erp_url);

// The kept entries of an allowed call; nothing when the call is refused.
std::optional<std::vector<AllowedEntry>> check(const ResolvedTable& table,
                                               const platform::CallSite& site);

platform::PermissionCheck permission_check(std::shared_ptr<const Authority> authority);

}  // namespace kv::acl
