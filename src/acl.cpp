/*
 * Builds and applies the permission table. build_authority parses each compiled-in file as JSON:
 * files under acl/ become manifests keyed by their "key", and files under capabilities/ become
 * capabilities, with "$erp-origin" replaced by the ERP URL's origin. resolve then expands each
 * capability's permission references, recursively through sets, into per-command allowed and
 * denied entries and scope lists. At call time, candidates gives up on any command that has a
 * denied entry and otherwise yields its allowed entries, and admits keeps those whose context fits
 * the call's origin and whose window or webview glob fits its labels. Exceptions from the JSON
 * library become failed Results through guarded.
 */
#include "acl.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

#include "config_files.hpp"
#include "url.hpp"

namespace kv::acl {
namespace {

using nlohmann::json;

// A remote entry equal to this marker stands for the ERP origin; it is dropped when there is no
// origin.
constexpr std::string_view ERP_ORIGIN_MARKER = "$erp-origin";

// A missing key gives an empty list. A present key of the wrong type throws, and guarded turns
// that into a failure.
std::vector<std::string> strings(const json& document, const char* key) {
    if (!document.contains(key)) return {};
    return document.at(key).get<std::vector<std::string>>();
}

std::vector<json> values(const json& scope, const char* key) {
    if (!scope.contains(key)) return {};
    return scope.at(key).get<std::vector<json>>();
}

// Parses with the JSON library's exceptions turned into an error value.
template <class Parse>
auto guarded(std::string_view what, Parse parse) -> decltype(parse()) {
    try {
        return parse();
    } catch (const std::exception& error) {
        // The message names the part being parsed, for example "capability: " followed by the
        // library's own message.
        return fail(std::string(what) + ": " + error.what());
    }
}

// Both pointers point into the Manifests map passed to resolve, and stay valid only while that map
// is unchanged; resolve uses them before it returns.
struct Grant {
    const Manifest* manifest;
    const Permission* permission;
};

// Splits "core:window:allow-show" into the manifest key and the local identifier.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference,
                                                              std::string_view within) {
    // The last colon splits the reference, so "core:window:allow-show" gives key "core:window" and
    // local "allow-show". A bare "allow-x" is looked up in `within`: the manifest of the set
    // naming it, or the app manifest at top level.
    auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {within, reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Works depth-first. Reaching a permission appends one grant; reaching a set pushes its qualified
// name on `path`, expands each member with the set's manifest as `within`, then pops it. Grants
// are not deduplicated, so a permission reached through two sets yields two grants.
Status expand(const Manifests& manifests, std::string_view within, std::string_view reference,
              std::vector<std::string>& path, std::vector<Grant>& grants) {
    auto [key, local] = split_reference(reference, within);
    auto manifest = manifests.find(key);
    if (manifest == manifests.end())
        return fail("no permission manifest `" + std::string(key) + "` for `" +
                    std::string(reference) + "`");
    std::string qualified = std::string(key) + ":" + std::string(local);
    // Only sets are pushed on `path`, so this catches a set reached again while it is still being
    // expanded. For example, set a holds b and b holds a: the second visit to a finds its name in
    // `path` and fails.
    if (std::ranges::find(path, qualified) != path.end())
        return fail("permission set `" + qualified + "` contains itself");

    const Manifest& found = manifest->second;
    const PermissionSet* set = nullptr;
    // "default" goes to the manifest's default set when there is one; otherwise it is looked up
    // like any other name, permissions before sets.
    if (local == "default" && found.default_set) {
        set = &*found.default_set;
    } else if (auto permission = found.permissions.find(local);
               permission != found.permissions.end()) {
        grants.push_back({&found, &permission->second});
        return {};
    } else if (auto named = found.sets.find(local); named != found.sets.end()) {
        set = &named->second;
    } else {
        return fail("no permission `" + std::string(local) + "` in manifest `" + std::string(key) +
                    "`");
    }
    path.push_back(qualified);
    for (const std::string& member : set->members)
        if (auto status = expand(manifests, key, member, path, grants); !status) return status;
    path.pop_back();
    return {};
}

std::string qualified_permission(const Grant& grant) {
    // Permissions of the app manifest keep their plain identifier; all others are prefixed with
    // their manifest key.
    if (grant.manifest->key == APP_MANIFEST_KEY) return grant.permission->identifier;
    return grant.manifest->key + ":" + grant.permission->identifier;
}

void append(ScopeValues& to, const ScopeValues& from) {
    to.allow.insert(to.allow.end(), from.allow.begin(), from.allow.end());
    to.deny.insert(to.deny.end(), from.deny.begin(), from.deny.end());
}

bool context_matches(const ExecutionContext& context, const platform::CallOrigin& origin) {
    // A Local context admits only local origins; a Remote one admits only non-local origins whose
    // URL fits its pattern.
    if (std::holds_alternative<Local>(context)) return origin.local;
    return !origin.local && url_matches(std::get<Remote>(context).pattern, origin.url);
}

bool any_glob(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(
        patterns, [label](const std::string& pattern) { return glob_match(pattern, label); });
}

}  // namespace

Result<Manifest> parse_manifest(const json& document) {
    return guarded("permission manifest", [&]() -> Result<Manifest> {
        // "key" is required, and a missing key or identifier throws into a failure. "default",
        // "permissions" and "sets" are optional.
        Manifest manifest{document.at("key").get<std::string>(), std::nullopt, {}, {}};
        if (document.contains("default"))
            manifest.default_set = PermissionSet{"default", strings(document, "default")};
        for (const json& entry : document.value("permissions", json::array())) {
            Permission permission{entry.at("identifier").get<std::string>(),
                                  strings(entry, "allow"),
                                  strings(entry, "deny"),
                                  {}};
            if (entry.contains("scope")) {
                const json& scope = entry.at("scope");
                permission.scope = {values(scope, "allow"), values(scope, "deny")};
            }
            // The identifier is copied first because the permission is moved into the map by the
            // next line.
            auto id = permission.identifier;
            if (!manifest.permissions.emplace(id, std::move(permission)).second)
                return fail("duplicate permission `" + id + "` in `" + manifest.key + "`");
        }
        for (const json& entry : document.value("sets", json::array())) {
            PermissionSet set{entry.at("identifier").get<std::string>(), strings(entry, "members")};
            auto id = set.identifier;
            // A set whose identifier matches a permission is rejected as well, so expand never has
            // to choose between a permission and a set of the same name.
            if (manifest.permissions.contains(id) ||
                !manifest.sets.emplace(id, std::move(set)).second)
                return fail("duplicate identifier `" + id + "` in `" + manifest.key + "`");
        }
        return manifest;
    });
}

// Scans greedily and keeps only the latest "*" as a backtrack point. For pattern "a*c" and text
// "abcbc": "a" matches, "*" records the retry, "c" fails on "b", and the retry moves the text
// start on by one. "c" then matches at index 2, fails on "b" at index 3, is retried at index 4 and
// matches, so the result is true.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::optional<std::pair<std::size_t, std::size_t>> retry;  // after the last "*"
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Records the pattern position after the star and the current text position: the star
            // first matches nothing, and each retry lets it absorb one more character.
            retry = {++p, t};
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (retry) {
            p = retry->first;
            t = ++retry->second;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Result<UrlPattern> parse_url_pattern(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed)
        return fail("invalid URL pattern `" + std::string(text) + "`: " + parsed.error().message);
    // A pattern must name a non-empty host, because host matching is exact.
    if (!parsed->host || parsed->host->empty())
        return fail("URL pattern `" + std::string(text) + "` has no host");
    return UrlPattern{parsed->scheme,
                      *parsed->host,
                      url::port_or_default(*parsed),
                      parsed->path == "/" ? std::string() : parsed->path,
                      parsed->query.value_or(""),
                      parsed->fragment.value_or("")};
}

bool url_matches(const UrlPattern& pattern, std::string_view text) {
    // A URL that does not parse never matches. Ports are compared after filling in defaults, so an
    // explicit default port and an omitted one compare equal.
    auto parsed = url::parse(text);
    if (!parsed || parsed->scheme != pattern.scheme || parsed->host != pattern.host ||
        url::port_or_default(*parsed) != pattern.port)
        return false;
    auto part = [](const std::string& glob, std::string_view value) {
        return glob.empty() || glob_match(glob, value);
    };
    return part(pattern.path, parsed->path) && part(pattern.query, parsed->query.value_or("")) &&
           part(pattern.fragment, parsed->fragment.value_or(""));
}

Result<std::string> origin_of(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return fail("invalid URL `" + std::string(text) + "`: " + parsed.error().message);
    // A present host is required but not checked for being empty. The port is appended only when
    // the parsed URL carries one.
    if (!parsed->host) return fail("URL `" + std::string(text) + "` has no host");
    std::string origin = parsed->scheme + "://" + *parsed->host;
    if (parsed->port) origin += ":" + std::to_string(*parsed->port);
    return origin;
}

Result<Capability> parse_capability(const json& document,
                                    const std::optional<std::string>& erp_origin) {
    // Any remote pattern that fails to parse fails the whole capability. Contexts are added remote
    // first and then Local, when "local" is true.
    return guarded("capability", [&]() -> Result<Capability> {
        Capability capability{document.at("identifier").get<std::string>(),
                              strings(document, "windows"),
                              strings(document, "webviews"),
                              {},
                              strings(document, "permissions")};
        for (const std::string& remote : strings(document, "remote")) {
            bool is_erp = remote == ERP_ORIGIN_MARKER;
            // Without an ERP origin, the marker entry is skipped silently instead of failing.
            if (is_erp && !erp_origin) continue;
            auto pattern = parse_url_pattern(is_erp ? *erp_origin : remote);
            if (!pattern) return std::unexpected(pattern.error());
            capability.contexts.push_back(Remote{*std::move(pattern)});
        }
        if (document.value("local", false)) capability.contexts.push_back(Local{});
        return capability;
    });
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == APP_MANIFEST_KEY) return std::string(command);
    // The 5 is the length of "core:". For example, ("core:window", "show") gives
    // "plugin:window|show", and ("fs", "read") gives "plugin:fs|read".
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
}

// Capabilities are handled one at a time, with grants in reference order. Each command times each
// context adds one entry, so a permission allowing two commands in a capability with a remote and
// a local context adds four entries. A capability with no contexts adds no allowed or denied
// entries, though its scopes are still recorded.
Result<ResolvedTable> resolve(const Manifests& manifests,
                              std::span<const Capability> capabilities) {
    ResolvedTable table;
    for (const Capability& capability : capabilities) {
        std::vector<Grant> grants;
        for (const std::string& reference : capability.permissions) {
            std::vector<std::string> path;
            if (auto status = expand(manifests, APP_MANIFEST_KEY, reference, path, grants); !status)
                return std::unexpected(status.error());
        }
        for (const Grant& grant : grants) {
            const Permission& permission = *grant.permission;
            auto add = [&](auto& to, const std::vector<std::string>& commands) {
                for (const std::string& command : commands)
                    for (const ExecutionContext& context : capability.contexts)
                        to[command_key(grant.manifest->key, command)].push_back(
                            {capability.identifier, qualified_permission(grant), capability.windows,
                             capability.webviews, context});
            };
            add(table.allowed, permission.allow);
            add(table.denied, permission.deny);
            // A permission without commands scopes its whole manifest.
            if (permission.allow.empty() && permission.deny.empty()) {
                append(table.global_scopes[grant.manifest->key], permission.scope);
            } else if (permission.scope != ScopeValues{}) {
                for (const auto* commands : {&permission.allow, &permission.deny})
                    for (const std::string& command : *commands)
                        append(table.command_scopes[command_key(grant.manifest->key, command)],
                               permission.scope);
            }
        }
    }
    return table;
}

bool has_app_manifest(const Authority& authority) {
    return authority.manifests.contains(APP_MANIFEST_KEY);
}

Result<Authority> build_authority(std::string_view erp_url) {
    std::optional<std::string> erp_origin;
    // A URL that gives no origin leaves erp_origin empty, and capabilities then drop
    // "$erp-origin".
    if (auto origin = origin_of(erp_url)) erp_origin = *std::move(origin);
    Authority authority;
    std::vector<Capability> capabilities;  // in file-name order: main-window, splash-window
    // Every manifest is loaded before resolve runs, so a capability may refer to a manifest that
    // comes later in the list. The first error of any kind stops the build.
    for (const config_files::File& file : config_files::files) {
        auto document =
            guarded(file.path, [&]() -> Result<json> { return json::parse(file.text); });
        if (!document) return std::unexpected(document.error());
        // Files outside acl/ and capabilities/ must still be valid JSON, but are otherwise
        // ignored.
        if (file.path.starts_with("acl/")) {
            auto manifest = parse_manifest(*document);
            if (!manifest) return std::unexpected(manifest.error());
            auto key = manifest->key;
            if (!authority.manifests.emplace(key, *std::move(manifest)).second)
                return fail("duplicate permission manifest `" + key + "`");
        } else if (file.path.starts_with("capabilities/")) {
            auto capability = parse_capability(*document, erp_origin);
            if (!capability) return std::unexpected(capability.error());
            capabilities.push_back(*std::move(capability));
        }
    }
    auto table = resolve(authority.manifests, capabilities);
    if (!table) return std::unexpected(table.error());
    authority.table = *std::move(table);
    return authority;
}

namespace {

// The entries that may admit the call: none when the command is denied or never allowed.
std::span<const AllowedEntry> candidates(const ResolvedTable& table,
                                         const platform::CallSite& site) {
    // Only the presence of the key is tested: a denied command is refused for every window,
    // webview and origin, whatever the allowed entries say.
    if (table.denied.contains(site.command_key)) return {};
    auto found = table.allowed.find(site.command_key);
    if (found == table.allowed.end()) return {};
    return found->second;
}

bool admits(const AllowedEntry& entry, const platform::CallSite& site) {
    // The context must match, and then either a window glob or a webview glob is enough.
    return context_matches(entry.context, site.origin) &&
           (any_glob(entry.windows, site.window_label) ||
            any_glob(entry.webviews, site.webview_label));
}

}  // namespace

std::optional<std::vector<AllowedEntry>> check(const ResolvedTable& table,
                                               const platform::CallSite& site) {
    std::vector<AllowedEntry> kept;
    // The entries are copied so the caller can keep them without holding the table.
    for (const AllowedEntry& entry : candidates(table, site))
        if (admits(entry, site)) kept.push_back(entry);
    if (kept.empty()) return std::nullopt;
    return kept;
}

platform::PermissionCheck permission_check(std::shared_ptr<const Authority> authority) {
    // Asked for every page call on the main thread: it copies no entry.
    return [authority = std::move(authority)](const platform::CallSite& site) {
        return std::ranges::any_of(
            candidates(authority->table, site),
            [&site](const AllowedEntry& entry) { return admits(entry, site); });
    };
}

}  // namespace kv::acl
