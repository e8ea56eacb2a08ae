/*
 * Tests the acl module against an authority built once from an ERP base URL. The tests check
 * manifest sizes and resolved-table counts per manifest, and the order of entries for each
 * command. They then check calls against window, webview and page-URL contexts; check must return
 * the entries it kept, and the permission_check gate must agree. Small inline manifests cover
 * resolution and parse errors, and the glob, URL-pattern and origin helpers are tested directly.
 */
#include "acl.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace kv::acl {
namespace {

using nlohmann::json;

// The authority is built from this URL with a trailing slash. OriginOfTheErpBaseUrl shows
// origin_of drops it.
const std::string ERP = "https://erp.example.com";

const Authority& authority() {
    // The static is built on the first call only. A build error is recorded as a non-fatal failure
    // in whichever test asked first, and an empty Authority is kept for the rest.
    static const Authority built = [] {
        auto result = build_authority(ERP + "/");
        if (!result) ADD_FAILURE() << result.error().message;
        return result ? *std::move(result) : Authority{};
    }();
    return built;
}

// There are thirteen commands, each with an allow- and a deny- permission. That matches the 26
// permissions expected of __app-acl__, and its 13 keys and 13 × 3 = 39 main-window entries in the
// resolved table.
const std::vector<std::string> SHELL_COMMANDS = {
    "kv_zoom_in",          "kv_zoom_out",      "kv_zoom_reset",    "kv_print",
    "kv_save_pdf",         "kv_set_badge",     "kv_clear_cache",   "kv_reload_main",
    "kv_request_exit",     "kv_get_autostart", "kv_set_autostart", "kv_open_shortcuts",
    "kv_show_context_menu"};

// The manifest a command key belongs to, read back from the key's own form.
std::string manifest_of(const std::string& key) {
    // Shell commands have no prefix, so they belong to the application manifest.
    if (!key.starts_with("plugin:")) return std::string(APP_MANIFEST_KEY);
    // "plugin:dialog|message" gives substr(7, 13 - 7) = "dialog". "plugin:window|show" gives
    // "window", which is a core module and so maps to "core:window".
    std::string module = key.substr(7, key.find('|') - 7);
    static const std::set<std::string> core = {"app",       "event", "image",   "menu",  "path",
                                               "resources", "tray",  "webview", "window"};
    return core.contains(module) ? "core:" + module : module;
}

TEST(PermissionSet, ManifestsHaveTheirSizesAndDefaultSets) {
    struct Size {
        std::size_t permissions, sets;
        // nullopt means the manifest must have no default set at all, not an empty one.
        std::optional<std::size_t> default_members;
    };
    const std::map<std::string, Size> expected = {{"__app-acl__", {26, 0, std::nullopt}},
                                                  {"autostart", {6, 0, 3}},
                                                  {"core", {0, 0, 9}},
                                                  {"core:app", {30, 0, 8}},
                                                  {"core:event", {8, 0, 4}},
                                                  {"core:image", {10, 0, 5}},
                                                  {"core:menu", {44, 0, 22}},
                                                  {"core:path", {16, 0, 8}},
                                                  {"core:resources", {2, 0, 1}},
                                                  {"core:tray", {24, 0, 12}},
                                                  {"core:webview", {36, 0, 4}},
                                                  {"core:window", {156, 0, 28}},
                                                  {"deep-link", {8, 0, 1}},
                                                  {"dialog", {10, 0, 3}},
                                                  {"fs", {140, 151, 3}},
                                                  {"global-shortcut", {10, 0, 0}},
                                                  {"notification", {32, 0, 16}},
                                                  {"opener", {7, 0, 3}},
                                                  {"window-state", {6, 0, 3}}};
    const Manifests& manifests = authority().manifests;
    // The expected map has 19 entries too, so every manifest is named and checked.
    ASSERT_EQ(manifests.size(), 19u);
    std::size_t permissions = 0, sets = 0;
    for (const auto& [key, size] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(manifests.contains(key));
        const Manifest& manifest = manifests.find(key)->second;
        EXPECT_EQ(manifest.permissions.size(), size.permissions);
        EXPECT_EQ(manifest.sets.size(), size.sets);
        ASSERT_EQ(manifest.default_set.has_value(), size.default_members.has_value());
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->members.size(), *size.default_members);
        }
        permissions += manifest.permissions.size();
        sets += manifest.sets.size();
    }
    // The totals are checked as well, so a manifest cannot gain permissions unnoticed. All 151
    // sets come from fs.
    EXPECT_EQ(permissions, 571u);
    EXPECT_EQ(sets, 151u);
    EXPECT_TRUE(has_app_manifest(authority()));

    const auto& dialog = manifests.find("dialog")->second.default_set->members;
    // The default set keeps its members in document order.
    EXPECT_EQ(dialog, (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
    const auto& core = manifests.find("core")->second.default_set->members;
    EXPECT_EQ(core.front(), "core:path:default");
    EXPECT_EQ(core.back(), "core:tray:default");
}

TEST(PermissionSet, TheApplicationManifestAllowsAndDeniesEachShellCommand) {
    const Manifest& app = authority().manifests.find(APP_MANIFEST_KEY)->second;
    for (const std::string& command : SHELL_COMMANDS) {
        std::string name = command;
        // kv_zoom_in becomes kv-zoom-in, which is looked up as allow-kv-zoom-in and
        // deny-kv-zoom-in.
        std::ranges::replace(name, '_', '-');
        SCOPED_TRACE(command);
        ASSERT_TRUE(app.permissions.contains("allow-" + name));
        ASSERT_TRUE(app.permissions.contains("deny-" + name));
        const Permission& allow = app.permissions.find("allow-" + name)->second;
        const Permission& deny = app.permissions.find("deny-" + name)->second;
        EXPECT_EQ(allow.allow, std::vector{command});
        EXPECT_TRUE(allow.deny.empty());
        EXPECT_EQ(deny.deny, std::vector{command});
        EXPECT_TRUE(deny.allow.empty());
    }
}

TEST(PermissionSet, ResolvedTableHasItsCommandsAndEntriesPerManifest) {
    const ResolvedTable& table = authority().table;
    struct Split {
        std::size_t keys, main, splash;
        bool operator==(const Split&) const = default;
    };
    const std::map<std::string, Split> expected = {
        {"__app-acl__", {13, 39, 1}},  {"core:app", {8, 24, 8}},    {"core:event", {4, 12, 4}},
        {"core:image", {5, 15, 5}},    {"core:menu", {22, 66, 22}}, {"core:path", {8, 24, 8}},
        {"core:resources", {1, 3, 1}}, {"core:tray", {12, 36, 12}}, {"core:webview", {7, 24, 4}},
        {"core:window", {33, 99, 28}}, {"autostart", {3, 9, 0}},    {"deep-link", {1, 6, 0}},
        {"dialog", {3, 24, 0}},        {"fs", {9, 27, 0}},          {"notification", {16, 48, 0}},
        {"opener", {1, 3, 0}}};
    std::map<std::string, Split> measured;
    std::size_t entries = 0;
    for (const auto& [key, list] : table.allowed) {
        // measured[] creates a zero split for a manifest on first use.
        Split& split = measured[manifest_of(key)];
        ++split.keys;
        for (const AllowedEntry& entry : list) {
            ++entries;
            if (entry.capability == "main-window") ++split.main;
            if (entry.capability == "splash-window") ++split.splash;
        }
    }
    // The per-manifest splits add up to 146 keys and 459 + 93 = 552 entries. So every entry
    // counted belongs to either main-window or splash-window.
    EXPECT_EQ(table.allowed.size(), 146u);
    EXPECT_EQ(entries, 552u);
    for (const auto& [manifest, split] : expected) {
        // Indexing measured here also inserts expected manifests that had no keys.
        EXPECT_EQ(measured[manifest].keys, split.keys) << manifest;
        EXPECT_EQ(measured[manifest].main, split.main) << manifest;
        EXPECT_EQ(measured[manifest].splash, split.splash) << manifest;
    }
    // Sizes are compared after the loop, so a manifest outside the expected map shows up as an
    // extra entry.
    EXPECT_EQ(measured.size(), expected.size());

    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    ASSERT_EQ(table.global_scopes.size(), 1u);
    EXPECT_EQ(table.global_scopes.begin()->first, "fs");
    // fs contributes one global scope whose values are empty.
    EXPECT_EQ(table.global_scopes.begin()->second, ScopeValues{});
}

TEST(PermissionSet, EntriesComeInCapabilityAndContextOrder) {
    const ResolvedTable& table = authority().table;
    for (const std::string& command : SHELL_COMMANDS) {
        const auto& list = table.allowed.find(command)->second;
        // Three entries for each command from main-window: the ERP origin, localhost:8000, then
        // local. kv_reload_main has a fourth, from splash-window.
        ASSERT_EQ(list.size(), command == "kv_reload_main" ? 4u : 3u) << command;
        ASSERT_TRUE(std::holds_alternative<Remote>(list[0].context));
        EXPECT_EQ(std::get<Remote>(list[0].context).pattern.host, "erp.example.com");
        EXPECT_EQ(std::get<Remote>(list[0].context).pattern.scheme, "https");
        ASSERT_TRUE(std::holds_alternative<Remote>(list[1].context));
        EXPECT_EQ(std::get<Remote>(list[1].context).pattern.host, "localhost");
        EXPECT_EQ(std::get<Remote>(list[1].context).pattern.port, 8000);
        EXPECT_TRUE(std::holds_alternative<Local>(list[2].context));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].capability, "main-window");
            EXPECT_EQ(list[i].windows, std::vector<std::string>{"main"});
            EXPECT_TRUE(list[i].webviews.empty());
        }
    }
    const auto& reload = table.allowed.find("kv_reload_main")->second;
    EXPECT_EQ(reload[3].capability, "splash-window");
    EXPECT_EQ(reload[3].permission, "allow-kv-reload-main");
    EXPECT_EQ(reload[3].windows, std::vector<std::string>{"splash"});
    EXPECT_TRUE(std::holds_alternative<Local>(reload[3].context));

    // A multiset, because the same permission reaches this command through several entries: 6 + 3
    // + 3 = 12.
    std::multiset<std::string> message_permissions;
    for (const AllowedEntry& entry : table.allowed.find("plugin:dialog|message")->second)
        message_permissions.insert(entry.permission);
    EXPECT_EQ(message_permissions.size(), 12u);
    EXPECT_EQ(message_permissions.count("dialog:allow-message"), 6u);
    EXPECT_EQ(message_permissions.count("dialog:allow-ask"), 3u);
    EXPECT_EQ(message_permissions.count("dialog:allow-confirm"), 3u);
    EXPECT_EQ(table.allowed.find("plugin:webview|internal_toggle_devtools")->second.size(), 7u);
    EXPECT_EQ(table.allowed.find("plugin:window|show")->second.size(), 3u);
}

struct Call {
    std::string command;
    std::string window;
    std::optional<std::string> remote;  // the page's URL; none for an embedded page
    // Each kept entry is reduced by describe, so one string stands for all the contexts that
    // admitted the call.
    std::optional<std::string> kept;    // "remote <host>", "local"; none when refused
};

std::string describe(const ExecutionContext& context) {
    if (std::holds_alternative<Local>(context)) return "local";
    return "remote " + std::get<Remote>(context).pattern.host;
}

TEST(PermissionSet, CheckingCalls) {
    std::vector<Call> calls = {
        {"kv_zoom_in", "main", "https://erp.example.com", "remote erp.example.com"},
        {"kv_zoom_in", "main", "https://erp.example.com/", "remote erp.example.com"},
        {"kv_zoom_in", "main", "https://erp.example.com/app/sales?q=1&r=2#line-3",
         "remote erp.example.com"},
        {"kv_zoom_in", "main", "https://ERP.example.com:443/x", "remote erp.example.com"},
        {"kv_zoom_in", "main", "http://erp.example.com/app", std::nullopt},
        {"kv_zoom_in", "main", "https://erp.example.org/app", std::nullopt},
        {"kv_zoom_in", "main", "https://evil.erp.example.com/", std::nullopt},
        {"kv_zoom_in", "main", "https://erp.example.com:8443/app", std::nullopt},
        {"kv_zoom_in", "main", "http://localhost:8001/", std::nullopt},
        {"kv_zoom_in", "main", "http://127.0.0.1:8000/", std::nullopt},
        {"kv_zoom_in", "main", "https://localhost:8000/", std::nullopt},
        {"kv_zoom_in", "main", "", std::nullopt},
        {"kv_zoom_in", "main", "null", std::nullopt},
        {"kv_zoom_in", "main", std::nullopt, "local"},
        {"kv_reload_main", "splash", std::nullopt, "local"},
        {"kv_reload_main", "splash", "https://erp.example.com/", std::nullopt},
        {"kv_zoom_in", "splash", std::nullopt, std::nullopt},
        {"kv_open_shortcuts", "shortcuts", std::nullopt, std::nullopt},
        {"plugin:event|listen", "shortcuts", std::nullopt, std::nullopt},
        {"kv_zoom_in", "settings", "https://erp.example.com/", std::nullopt},
        {"kv_zoom_in", "mainx", "https://erp.example.com/", std::nullopt},
        {"kv_zoom_in", "Main", "https://erp.example.com/", std::nullopt},
        {"plugin:event|listen", "main", "https://erp.example.com/app", "remote erp.example.com"},
        {"plugin:event|listen", "splash", std::nullopt, "local"},
        {"plugin:dialog|message", "main", "https://erp.example.com/app", "remote erp.example.com"},
        {"plugin:dialog|message", "splash", std::nullopt, std::nullopt},
        {"plugin:global-shortcut|register", "main", "https://erp.example.com/", std::nullopt},
        {"plugin:global-shortcut|register", "main", std::nullopt, std::nullopt},
        {"plugin:window-state|save_window_state", "main", "https://erp.example.com/", std::nullopt},
        {"plugin:window-state|restore_state", "splash", std::nullopt, std::nullopt},
        {"plugin:window|show", "main", std::nullopt, "local"},
        {"plugin:window|show", "splash", std::nullopt, std::nullopt},
        {"plugin:deep-link|get_current", "main", "https://erp.example.com/app",
         "remote erp.example.com"},
        {"plugin:deep-link|get_current", "main", "https://erp.example.org/", std::nullopt},
        {"plugin:deep-link|get_current", "main", "http://localhost:8001/", std::nullopt},
        {"plugin:deep-link|get_current", "splash", std::nullopt, std::nullopt},
        {"plugin:deep-link|register", "main", "https://erp.example.com/", std::nullopt},
        {"plugin:opener|open_url", "main", "https://erp.example.com/", "remote erp.example.com"},
        {"plugin:opener|open_path", "main", "https://erp.example.com/", std::nullopt},
        {"kv_no_such_command", "main", "https://erp.example.com/", std::nullopt},
        {"", "main", "https://erp.example.com/", std::nullopt},
    };
    // Every shell command is allowed from localhost:8000, the ERP origin and a local page in main,
    // and refused from the shortcuts window.
    for (const std::string& command : SHELL_COMMANDS) {
        calls.push_back(
            {command, "main", "http://localhost:8000/app/sales?x#y", "remote localhost"});
        calls.push_back(
            {command, "main", "https://erp.example.com/desk", "remote erp.example.com"});
        calls.push_back({command, "main", std::nullopt, "local"});
        calls.push_back({command, "shortcuts", std::nullopt, std::nullopt});
    }
    // The gate gets its own copy of the authority and must agree with check on every call.
    const auto gate = permission_check(std::make_shared<const Authority>(authority()));
    for (const Call& call : calls) {
        SCOPED_TRACE(call.command + " from " + call.window + " at " +
                     call.remote.value_or("an embedded page"));
        // The window label fills both label fields. The last pair is true with an empty URL for an
        // embedded page, and false with the page URL otherwise.
        platform::CallSite site{
            call.command, call.window, call.window, {!call.remote, call.remote.value_or("")}};
        auto kept = check(authority().table, site);
        ASSERT_EQ(kept.has_value(), call.kept.has_value());
        EXPECT_EQ(gate(site), call.kept.has_value());
        if (!kept) continue;
        std::set<std::string> contexts;
        for (const AllowedEntry& entry : *kept) contexts.insert(describe(entry.context));
        // Every kept entry must describe the same single context expected for the call.
        EXPECT_EQ(contexts, std::set{*call.kept});
    }
}

TEST(PermissionSet, WebviewPatternsAlsoAdmitACall) {
    // No windows and one webview pattern. inspector-1 in the third CallSite field admits the call,
    // while the same label in the second field does not.
    Capability capability{"tools", {}, {"inspector-*"}, {Local{}}, {"allow-kv-print"}};
    Manifests manifests;
    manifests.emplace(APP_MANIFEST_KEY, authority().manifests.find(APP_MANIFEST_KEY)->second);
    auto table = resolve(manifests, std::span(&capability, 1));
    ASSERT_TRUE(table);
    EXPECT_TRUE(check(*table, {"kv_print", "any", "inspector-1", {true, ""}}));
    EXPECT_FALSE(check(*table, {"kv_print", "inspector-1", "other", {true, ""}}));
}

Manifests manifests_from(const std::vector<std::string>& documents) {
    Manifests manifests;
    for (const std::string& text : documents) {
        // A parse error is recorded without stopping the test, and only parsed manifests are
        // added.
        auto manifest = parse_manifest(json::parse(text));
        EXPECT_TRUE(manifest) << manifest.error().message;
        if (manifest) manifests.emplace(manifest->key, *manifest);
    }
    return manifests;
}

TEST(PermissionSet, GrantsThatCannotBeResolvedAreErrors) {
    const Manifests manifests = manifests_from({
        R"({"key": "__app-acl__", "permissions": [{"identifier": "allow-a", "allow": ["a"]}]})",
        R"({"key": "loop", "permissions": [],
            "sets": [{"identifier": "one", "members": ["two"]}, {"identifier": "two", "members": ["one"]}]})",
        R"({"key": "thin", "default": ["allow-missing"], "permissions": []})",
    });
    // The five grants fail for different reasons. allow-b is unknown, the manifest "nothing" is
    // absent, loop's sets name each other, thin's default names a missing permission, and allow-a
    // exists only in the application manifest.
    for (std::string_view grant :
         {"allow-b", "nothing:default", "loop:one", "thin:default", "thin:allow-a"}) {
        Capability capability{"c", {"main"}, {}, {Local{}}, {std::string(grant)}};
        EXPECT_FALSE(resolve(manifests, std::span(&capability, 1))) << grant;
    }
}

TEST(PermissionSet, DeniedCommandsAndScopesOfGrantedPermissions) {
    // One default set grants an allow, a deny of the same command and a scope-only permission.
    const Manifests manifests = manifests_from({
        R"({"key": "__app-acl__", "permissions": []})",
        R"({"key": "files", "default": ["allow-read", "deny-read", "scope-home"],
            "permissions": [
              {"identifier": "allow-read", "allow": ["read"], "scope": {"allow": [{"path": "$HOME/*"}]}},
              {"identifier": "deny-read", "deny": ["read"]},
              {"identifier": "scope-home", "scope": {"deny": [{"path": "$HOME/.ssh"}]}}]})",
    });
    Capability capability{"c", {"main"}, {}, {Local{}}, {"files:default"}};
    auto table = resolve(manifests, std::span(&capability, 1));
    ASSERT_TRUE(table) << table.error().message;
    ASSERT_TRUE(table->allowed.contains("plugin:files|read"));
    ASSERT_TRUE(table->denied.contains("plugin:files|read"));
    // The command is both allowed and denied, and the denial wins in check.
    EXPECT_FALSE(check(*table, {"plugin:files|read", "main", "main", {true, ""}}));
    EXPECT_EQ(table->command_scopes.at("plugin:files|read").allow,
              std::vector{json::parse(R"({"path": "$HOME/*"})")});
    // A permission with a scope but no commands becomes a global scope under its manifest key.
    EXPECT_EQ(table->global_scopes.at("files").deny,
              std::vector{json::parse(R"({"path": "$HOME/.ssh"})")});
}

TEST(PermissionSet, MalformedDataIsAnError) {
    // The four manifests are: no key, a permission without an identifier, a duplicate identifier,
    // and allow as a string instead of a list.
    for (std::string_view text :
         {R"({"permissions": []})", R"({"key": "k", "permissions": [{"allow": ["a"]}]})",
          R"({"key": "k", "permissions": [{"identifier": "p"}, {"identifier": "p"}]})",
          R"({"key": "k", "permissions": [{"identifier": "p", "allow": "a"}]})"})
        EXPECT_FALSE(parse_manifest(json::parse(text))) << text;
    // The three capabilities are: a remote that is not a URL, a remote with a mailto scheme, and
    // one with no identifier.
    for (std::string_view text :
         {R"({"identifier": "c", "remote": ["not a url"]})",
          R"({"identifier": "c", "remote": ["mailto:someone"]})", R"({"windows": ["main"]})"})
        EXPECT_FALSE(parse_capability(json::parse(text), ERP)) << text;
}

TEST(PermissionSet, WithoutAnErpOriginTheCapabilityKeepsItsOtherContexts) {
    auto document = json::parse(
        R"({"identifier": "c", "windows": ["main"], "remote": ["$erp-origin", "http://localhost:8000"], "local": true, "permissions": []})");
    auto with = parse_capability(document, ERP);
    auto without = parse_capability(document, std::nullopt);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->contexts.size(), 3u);
    ASSERT_EQ(without->contexts.size(), 2u);
    // Without an ERP origin the "$erp-origin" entry is dropped. localhost stays first and local
    // moves to index 1.
    EXPECT_TRUE(std::holds_alternative<Local>(without->contexts[1]));
}

TEST(PermissionSet, GlobPatterns) {
    // The match is anchored at both ends: "*" matches even an empty text, "?" matches exactly one
    // character, and an empty pattern matches only empty text.
    for (auto [pattern, text, matches] : {std::tuple{"main", "main", true},
                                          {"main", "mai", false},
                                          {"main", "main2", false},
                                          {"*", "", true},
                                          {"*", "anything", true},
                                          {"main-*", "main-2", true},
                                          {"main-*", "main", false},
                                          {"?ain", "main", true},
                                          {"a*b*c", "axxbyyc", true},
                                          {"a*b*c", "axxbyy", false},
                                          {"*.html", "index.html", true},
                                          {"", "", true},
                                          {"", "x", false}})
        EXPECT_EQ(glob_match(pattern, text), matches) << pattern << " / " << text;
}

TEST(PermissionSet, UrlPatternsWithAPathQueryOrFragment) {
    auto pattern = parse_url_pattern("https://erp.example.com/app/*?mode=*");
    ASSERT_TRUE(pattern);
    // The query must match, but a fragment after it does not stop a match.
    for (auto [url, matches] : {std::pair{"https://erp.example.com/app/x?mode=edit", true},
                                {"https://erp.example.com/app/x?mode=edit#f", true},
                                {"https://erp.example.com/app/x", false},
                                {"https://erp.example.com/desk?mode=edit", false}})
        EXPECT_EQ(url_matches(*pattern, url), matches) << url;
}

TEST(PermissionSet, OriginOfTheErpBaseUrl) {
    // The host is lowercased, the default port 443 and the path are dropped, and other ports are
    // kept.
    for (auto [url, origin] :
         {std::pair{"https://erp.example.com/", "https://erp.example.com"},
          {"https://ERP.Example.com:443/base/", "https://erp.example.com"},
          {"http://localhost:8000", "http://localhost:8000"},
          {"https://erp.example.com:8443/x?y", "https://erp.example.com:8443"}})
        EXPECT_EQ(origin_of(url), origin) << url;
    EXPECT_FALSE(origin_of("not a url"));
}

}  // namespace
}  // namespace kv::acl
