/*
 * Tests the application menu: the exact menu bar `menu::build` produces, how the Help submenu
 * grows with optional documentation and support links, and how `menu::handle_event` acts on item
 * ids against a fake app. The `MenuEvents` fixture builds a hidden "main" window with a stored
 * `ZoomState`, then clears the recorded operations so each test sees only what its own choices
 * did. Effects are checked through the fake's operation log, main's zoom and scripts, and the
 * shared zoom factor. The last section runs the clear-cache guard JavaScript under Node against a
 * stubbed window and compares the confirm and invoke calls it made.
 */
#include <functional>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "commands.hpp"
#include "menu.hpp"
#include "scripts.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using commands::ZoomState;
using fake::FakeApp;
using menu::HelpLinks;
using platform::MenuEntry;
using platform::MenuItem;
using platform::MenuSeparator;
using platform::PredefinedItem;
using platform::PredefinedKind;
using platform::Submenu;

// Builds the expected form of an app-handled item: always enabled (the third field is true), with
// `nullopt` meaning no keyboard shortcut.
MenuItem shell_item(std::string id, std::string label, std::optional<std::string> accel) {
    return MenuItem{std::move(id), std::move(label), true, std::move(accel)};
}

// A predefined entry with no label of its own; in the expected bar only About carries a custom
// label.
PredefinedItem predefined(PredefinedKind kind) {
    return PredefinedItem{kind, std::nullopt};
}

// With default `HelpLinks` (neither link set) the Help submenu stops at Toggle Developer Tools.
TEST(MenuBuild, HoldsTheSevenSubmenusWithTheirEntries) {
    const platform::Menu expected{{
        Submenu{"Kovarune",
                {PredefinedItem{PredefinedKind::About, "About Kovarune"}, MenuSeparator{},
                 predefined(PredefinedKind::Services), MenuSeparator{},
                 predefined(PredefinedKind::Hide), predefined(PredefinedKind::HideOthers),
                 predefined(PredefinedKind::ShowAll), MenuSeparator{},
                 predefined(PredefinedKind::Quit)}},
        Submenu{"File",
                {shell_item("kv_print", "Print\u2026", "CmdOrCtrl+P"), MenuSeparator{},
                 predefined(PredefinedKind::CloseWindow)}},
        Submenu{"Edit",
                {predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo),
                 MenuSeparator{}, predefined(PredefinedKind::Cut), predefined(PredefinedKind::Copy),
                 predefined(PredefinedKind::Paste), predefined(PredefinedKind::SelectAll)}},
        Submenu{"View",
                {shell_item("kv_reload", "Reload", "CmdOrCtrl+R"),
                 shell_item("kv_force_reload", "Force Reload", "CmdOrCtrl+Shift+R"),
                 MenuSeparator{}, shell_item("kv_zoom_in", "Zoom In", "CmdOrCtrl+="),
                 shell_item("kv_zoom_out", "Zoom Out", "CmdOrCtrl+-"),
                 shell_item("kv_zoom_reset", "Actual Size", "CmdOrCtrl+0"), MenuSeparator{},
                 predefined(PredefinedKind::Fullscreen)}},
        Submenu{"Navigation",
                {shell_item("kv_back", "Back", "CmdOrCtrl+["),
                 shell_item("kv_forward", "Forward", "CmdOrCtrl+]"), MenuSeparator{},
                 shell_item("kv_home", "Home", "Alt+Home")}},
        Submenu{"Window",
                {predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize),
                 MenuSeparator{}, predefined(PredefinedKind::CloseWindow)}},
        Submenu{
            "Help",
            {shell_item("kv_shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"),
             shell_item("kv_clear_cache", "Clear Cache & Reload", std::nullopt), MenuSeparator{},
             shell_item("kv_devtools", "Toggle Developer Tools", "CmdOrCtrl+Alt+I")}},
    }};
    // Whole-menu equality means the order, labels, accelerators, enabled flags and separators of
    // all seven submenus must match.
    EXPECT_EQ(menu::build(HelpLinks{}), expected);
}

// A docs link brings a separator before its item, a support address alone adds only its item, and
// both give one separator, then docs, then support. Presence decides, not content, as the
// empty-string case shows.
TEST(MenuBuild, HelpEndsWithTheLinksThisBuildSets) {
    const MenuEntry docs = shell_item("kv_docs", "Documentation", std::nullopt);
    const MenuEntry support = shell_item("kv_support", "Contact Support", std::nullopt);
    struct Case {
        HelpLinks links;
        std::vector<MenuEntry> after_devtools;
    } cases[] = {
        {{}, {}},
        {{"https://docs.example.com", std::nullopt}, {MenuSeparator{}, docs}},
        {{std::nullopt, "help@example.com"}, {support}},
        {{"https://docs.example.com", "help@example.com"}, {MenuSeparator{}, docs, support}},
        // Present but empty counts as set.
        {{"", ""}, {MenuSeparator{}, docs, support}},
    };
    for (const auto& c : cases) {
        auto help = menu::help_submenu(c.links);
        // The first four Help entries are fixed (shortcuts, clear cache, separator, devtools), so
        // index 3 is devtools and everything from index 4 depends on the links.
        ASSERT_GE(help.entries.size(), 4u);
        EXPECT_EQ(std::get<MenuItem>(help.entries[3]).id, "kv_devtools");
        EXPECT_EQ(std::vector<MenuEntry>(help.entries.begin() + 4, help.entries.end()),
                  c.after_devtools)
            << c.links.docs_url.value_or("(no docs)") << " "
            << c.links.support_email.value_or("(no support)");
        // Help is the last submenu of the bar, and it equals what `help_submenu` gives for the
        // same links.
        auto bar = menu::build(c.links);
        EXPECT_EQ(std::get<Submenu>(bar.entries.back()), help);
    }
}

// The links used at run time come from the build settings, not from `HelpLinks` defaults.
TEST(MenuBuild, ConfiguredLinksAreTheBuildSettings) {
    auto links = menu::configured_help_links();
    EXPECT_EQ(links.docs_url, build::docs_url());
    EXPECT_EQ(links.support_email, build::support_email());
}

// An empty accelerator string is turned into `nullopt`, while a non-empty one is kept as given.
TEST(MenuItemBuild, AnEmptyAcceleratorMeansNone) {
    EXPECT_EQ(menu::item("kv_x", "X", ""), shell_item("kv_x", "X", std::nullopt));
    EXPECT_EQ(menu::item("kv_x", "X", "CmdOrCtrl+X"), shell_item("kv_x", "X", "CmdOrCtrl+X"));
}

// Only the subject is percent-encoded (space as %20). The address is inserted verbatim, even with
// a space or plus, and an empty address leaves "mailto:" directly followed by the query.
TEST(SupportMailto, KeepsTheAddressUnescaped) {
    EXPECT_EQ(menu::support_mailto("help@example.com"),
              "mailto:help@example.com?subject=Kovarune%20Support");
    EXPECT_EQ(menu::support_mailto("a b+c@x.org"), "mailto:a b+c@x.org?subject=Kovarune%20Support");
    EXPECT_EQ(menu::support_mailto(""), "mailto:?subject=Kovarune%20Support");
}

struct MenuEvents : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    std::shared_ptr<fake::FakeWindow> main;
    // Both links are set so that the docs and support items have something to open.
    const HelpLinks links{"https://docs.example.com/kv", "help@example.com"};

    void SetUp() override {
        // The zoom factor is managed before any event; the `MenuZoomWithoutState` test covers the
        // case where it is not.
        app->manage<ZoomState>(commands::INITIAL_ZOOM);
        // main is built hidden; menu items still act on it.
        ASSERT_TRUE(app->build_window({.label = "main", .visible = false}));
        main = app->window("main");
        // Clears the build operations so tests compare only what their choices caused.
        app->clear_operations();
    }
    // Passes the fixture's links. Tests that need other links, or none, call `handle_event`
    // directly.
    void choose(std::string_view id) { menu::handle_event(app, id, links); }
};

// Each script item evaluates one fixed line in main. Reload and Force Reload share the same line.
// Clear Cache evaluates the guard script rather than clearing anything itself.
TEST_F(MenuEvents, ScriptItemsEvaluateTheirLineInMain) {
    // Another window has the focus: the items still act on main.
    ASSERT_TRUE(app->build_window({.label = "shortcuts"}));
    ASSERT_TRUE(app->window("shortcuts")->set_focus());
    struct Case {
        std::string_view id, script;
    } cases[] = {
        {"kv_back", "window.history.back()"},
        {"kv_forward", "window.history.forward()"},
        {"kv_home", "window.location.assign('/')"},
        {"kv_reload", "window.location.reload()"},
        {"kv_force_reload", "window.location.reload()"},
        {"kv_clear_cache", scripts::clear_cache_guard_js},
        // The context menu's ids arrive on the same road and are served first.
        {"kv_ctx_copy", "document.execCommand('copy')"},
    };
    // The log is cleared per case so each case expects exactly one eval operation.
    for (auto c : cases) {
        app->clear_operations();
        choose(c.id);
        EXPECT_EQ(app->operations(), std::vector<std::string>{"main.eval:" + std::string(c.script)})
            << c.id;
    }
    // The focused shortcuts window received no script at all.
    EXPECT_TRUE(app->window("shortcuts")->scripts().empty());
}

// The first print fails with "no printer"; the second choice still prints, so a refusal neither
// surfaces nor blocks later prints.
TEST_F(MenuEvents, PrintAsksMainsWebviewAndIgnoresARefusal) {
    main->fail_next("print", "no printer");
    choose("kv_print");
    choose("kv_print");
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.print", "main.print"}));
}

// Each step adds 0.1 to the stored factor in floating point, hence 1.2000000000000002. Steps 4 to
// 14 stay below 2.5, and from step 15 the clamp pins both the applied and stored factor to exactly
// 2.5.
TEST_F(MenuEvents, ZoomInStepsByATenthUntilItIsClampedAt2_5) {
    const double expected[] = {1.1, 1.2000000000000002, 1.3000000000000003};
    for (double factor : expected) {
        choose("kv_zoom_in");
        EXPECT_EQ(main->zoom(), factor);
        EXPECT_EQ(commands::current_zoom(app), factor);
    }
    for (int step = 4; step < 15; ++step) {
        choose("kv_zoom_in");
        ASSERT_LT(commands::current_zoom(app), 2.5) << step;
    }
    for (int step = 15; step <= 17; ++step) {
        choose("kv_zoom_in");
        EXPECT_EQ(main->zoom(), 2.5) << step;
        EXPECT_EQ(commands::current_zoom(app), 2.5) << step;
    }
    // All 17 choices issue `set_zoom`, including the clamped ones whose value does not change.
    EXPECT_EQ(std::ranges::count(app->operations(), std::string("main.set_zoom")), 17);
}

// Subtracting 0.1 five times leaves 0.5000000000000001, which is above the minimum and is kept.
// The sixth step clamps to 0.5, and further steps stay there.
TEST_F(MenuEvents, ZoomOutReaches0_5000000000000001AndThen0_5) {
    const double expected[] = {0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001,
                               0.5, 0.5};
    for (double factor : expected) {
        choose("kv_zoom_out");
        EXPECT_EQ(main->zoom(), factor);
        EXPECT_EQ(commands::current_zoom(app), factor);
    }
}

// Reset stores 1.0 as well as applying it. The following zoom out starts from 1.0 and gives 0.9,
// not 1.1.
TEST_F(MenuEvents, ActualSizeAppliesAndStores1) {
    choose("kv_zoom_in");
    choose("kv_zoom_in");
    choose("kv_zoom_reset");
    EXPECT_EQ(main->zoom(), 1.0);
    EXPECT_EQ(commands::current_zoom(app), 1.0);
    choose("kv_zoom_out");
    EXPECT_EQ(main->zoom(), 0.9);
}

// The page command and the menu item read and write one `ZoomState`: page in gives 1.1, menu in
// gives 1.2000000000000002, and page out returns the new factor 1.1.
TEST_F(MenuEvents, MenuAndPageCommandsShareOneFactor) {
    EXPECT_EQ(commands::kv_zoom_in(app), 1.1);
    choose("kv_zoom_in");
    EXPECT_EQ(main->zoom(), 1.2000000000000002);
    EXPECT_EQ(commands::kv_zoom_out(app), 1.1);
}

// A failed `set_zoom` leaves main with no zoom applied, but the stored factor still advances to
// 1.1, so the next step applies 1.2000000000000002.
TEST_F(MenuEvents, ARefusedZoomIsStoredAllTheSame) {
    main->fail_next("set_zoom", "zoom refused");
    choose("kv_zoom_in");
    EXPECT_FALSE(main->zoom());
    EXPECT_EQ(commands::current_zoom(app), 1.1);
    choose("kv_zoom_in");
    EXPECT_EQ(main->zoom(), 1.2000000000000002);
}

// `zoom_set` clamps into the inclusive range [0.5, 2.5] before applying and storing, so 0.49 and
// -1.0 give 0.5 and 9.0 gives 2.5.
TEST_F(MenuEvents, ZoomSetClampsBeforeApplyingAndStoring) {
    struct Case {
        double level, applied;
    } cases[] = {{0.49, 0.5}, {-1.0, 0.5}, {0.5, 0.5}, {1.25, 1.25}, {2.5, 2.5}, {9.0, 2.5}};
    for (auto c : cases) {
        menu::zoom_set(app, main, c.level);
        EXPECT_EQ(main->zoom(), c.applied) << c.level;
        EXPECT_EQ(commands::current_zoom(app), c.applied) << c.level;
    }
}

// Without a managed `ZoomState`, every zoom is computed from 1.0: in always gives 1.1 and out
// always 0.9. No state is created, and `handle_event` is called with its default links.
TEST(MenuZoomWithoutState, StartsFromActualSizeEachTimeAndStoresNothing) {
    auto app = FakeApp::create();
    ASSERT_TRUE(app->build_window({.label = "main"}));
    for (int step = 0; step < 3; ++step) {
        menu::handle_event(app, "kv_zoom_in");
        EXPECT_EQ(app->window("main")->zoom(), 1.1);
        menu::handle_event(app, "kv_zoom_out");
        EXPECT_EQ(app->window("main")->zoom(), 0.9);
    }
    EXPECT_FALSE(app->try_state<ZoomState>());
}

// Each choice first asks whether devtools is open, then opens or closes accordingly, as the
// four-entry log shows.
TEST_F(MenuEvents, DeveloperToolsToggle) {
    choose("kv_devtools");
    EXPECT_TRUE(main->devtools_open);
    choose("kv_devtools");
    EXPECT_FALSE(main->devtools_open);
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.is_devtools_open", "main.open_devtools",
                                        "main.is_devtools_open", "main.close_devtools"}));
}

// Two choices give a single build followed by show and focus on the existing window, never a
// second build. After closing, a failing rebuild leaves no window and raises nothing.
TEST_F(MenuEvents, KeyboardShortcutsOpensOneWindowAndThenFocusesIt) {
    choose("kv_shortcuts");
    choose("kv_shortcuts");
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"build:shortcuts", "shortcuts.show",
                                                           "shortcuts.set_focus"}));
    app->fail_build("shortcuts", "no display");
    ASSERT_TRUE(app->window("shortcuts")->close());
    choose("kv_shortcuts");  // the failure is ignored
    EXPECT_FALSE(app->window("shortcuts"));
}

// Docs opens its URL and support opens the `support_mailto` address. The failing first `open_url`
// is ignored, and the second support choice still tries.
TEST_F(MenuEvents, DocumentationAndSupportOpenTheirLinksWhenSet) {
    choose("kv_docs");
    app->fail_next_app("open_url", "no handler for mailto");
    choose("kv_support");
    choose("kv_support");
    EXPECT_EQ(app->operations(), (std::vector<std::string>{
                                     "open_url:https://docs.example.com/kv",
                                     "open_url:mailto:help@example.com?subject=Kovarune%20Support",
                                     "open_url:mailto:help@example.com?subject=Kovarune%20Support",
                                 }));
    app->clear_operations();
    // With empty links, neither id opens anything.
    for (std::string_view id : {"kv_docs", "kv_support"}) menu::handle_event(app, id, HelpLinks{});
    EXPECT_TRUE(app->operations().empty());
}

// With main closed, every id does nothing, including docs, support, shortcuts and the context-menu
// id. The stored zoom stays at 1.0 and no shortcuts window appears.
TEST_F(MenuEvents, WithoutMainNoShellItemDoesAnything) {
    ASSERT_TRUE(main->close());
    app->clear_operations();
    for (std::string_view id :
         {"kv_back", "kv_forward", "kv_home", "kv_reload", "kv_force_reload", "kv_clear_cache",
          "kv_print", "kv_zoom_in", "kv_zoom_out", "kv_zoom_reset", "kv_shortcuts", "kv_devtools",
          "kv_docs", "kv_support", "kv_ctx_copy"}) {
        choose(id);
        EXPECT_TRUE(app->operations().empty()) << id;
    }
    EXPECT_EQ(commands::current_zoom(app), 1.0);
    EXPECT_FALSE(app->window("shortcuts"));
}

// Matching is exact: tray ids, the empty id, wrong case, a trailing space, and prefixes or
// extensions of real ids are all ignored, and "quit" does not end the app.
TEST_F(MenuEvents, IdsOfOtherMenusAndUnknownIdsDoNothing) {
    for (std::string_view id : {"kv_tray_show", "kv_tray_hide", "kv_tray_quit", "", "KV_RELOAD",
                                "kv_reload ", "kv_zoom", "kv_print_", "quit"}) {
        choose(id);
        EXPECT_TRUE(app->operations().empty()) << '"' << id << '"';
    }
    EXPECT_FALSE(app->exit_status());
}

// `forward_menu_event` hands ids to the same handler, so a menu reload and a context-menu back
// both run in main, in order.
TEST_F(MenuEvents, ForwardMenuEventPassesTheItemIdOn) {
    forward_menu_event(app, "kv_reload");
    forward_menu_event(app, "kv_ctx_back");
    EXPECT_EQ(main->scripts(),
              (std::vector<std::string>{"window.location.reload()", "window.history.back()"}));
}

// ---- the clear-cache guard script ----------------------------------------------------------

// Runs the guard script against a page whose offline sales object, confirm answer and bridge
// are given as JavaScript, and returns what it did: "confirm:<text>" and "invoke:<name>/<argc>",
// in order. Calls made before the evaluation returned are marked "sync:".
std::vector<std::string> run_guard(const std::string& offline_pos, const std::string& answer,
                                   const std::string& invoke_result = "Promise.resolve(null)") {
    // The stubbed window fields are spliced in as raw JavaScript. `record` prefixes "sync:" while
    // the guard is still being evaluated. The 20 ms timeout lets promise chains settle before the
    // calls are printed as JSON.
    std::string harness = R"(
const calls = [];
let evaluating = true;
const record = (entry) => calls.push((evaluating ? "sync:" : "") + entry);
globalThis.window = {
  __KV_OFFLINE_POS__: )" + offline_pos +
                          R"(,
  confirm: (text) => { record("confirm:" + text); return )" +
                          answer + R"(; },
  __KV_IPC__: {
    invoke: function (name) { record("invoke:" + name + "/" + arguments.length);
                              return )" +
                          invoke_result + R"(; },
  },
};
)" + std::string(scripts::clear_cache_guard_js) +
                          R"(
evaluating = false;
setTimeout(() => process.stdout.write(JSON.stringify(calls)), 20);
)";
    // Parsing without exceptions turns bad output into a non-array. The failure then reports the
    // raw output and returns an empty list, which also fails the caller's comparison.
    auto output = test::run_node(harness);
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (!parsed.is_array()) {
        ADD_FAILURE() << "guard harness printed: " << output;
        return {};
    }
    return parsed.get<std::vector<std::string>>();
}

// Singular confirm text, which must match the script's wording character for character.
constexpr std::string_view ONE =
    "confirm:There is 1 unsynced offline sale that have not been uploaded to the server yet. "
    "Clearing the cache will permanently delete it. Continue anyway?";
// Plural confirm text for `count` sales at risk.
std::string many(int count) {
    return "confirm:There are " + std::to_string(count) +
           " unsynced offline sales that have not been uploaded to the server yet. Clearing the "
           "cache will permanently delete them. Continue anyway?";
}
// Clearing invokes `kv_clear_cache` with exactly one argument.
constexpr std::string_view CLEAR = "invoke:kv_clear_cache/1";

// Cases: a missing or falsy offline object, or a `pending` that is not a function, clears without
// asking. A total of zero skips the confirm. The count is pending plus the `listFailed` length,
// e.g. 2 + 1 = 3. A promised answer is awaited, and a decline stops the clear. Errors from
// `pending` or `listFailed` clear without asking, and a throwing confirm still clears. No call
// carries "sync:", so all of them happen after evaluation returned.
TEST(ClearCacheGuard, AsksOnlyWhenSalesAreAtRiskAndClearsUnlessDeclined) {
    struct Case {
        std::string_view what;
        std::string offline_pos, answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"no offline object", "undefined", "true", {std::string(CLEAR)}},
        {"a false-like object", "0", "true", {std::string(CLEAR)}},
        {"pending is not a function", "{ pending: 4 }", "true", {std::string(CLEAR)}},
        {"nothing pending, no failures",
         "{ pending: async () => 0, listFailed: async () => [] }",
         "false",
         {std::string(CLEAR)}},
        {"one pending, no listFailed",
         "{ pending: async () => 1 }",
         "true",
         {std::string(ONE), std::string(CLEAR)}},
        {"two failed uploads",
         "{ pending: () => Promise.resolve(0), listFailed: async () => ['a', 'b'] }",
         "true",
         {many(2), std::string(CLEAR)}},
        {"pending and failed add up",
         "{ pending: async () => 2, listFailed: async () => [{}] }",
         "Promise.resolve(true)",
         {many(3), std::string(CLEAR)}},
        {"a blocking confirm that declines", "{ pending: async () => 5 }", "false", {many(5)}},
        {"the native confirm declines",
         "{ pending: async () => 1 }",
         "Promise.resolve(false)",
         {std::string(ONE)}},
        {"pending throws",
         "{ pending: () => { throw new Error('db locked'); } }",
         "false",
         {std::string(CLEAR)}},
        {"pending rejects",
         "{ pending: () => Promise.reject(new Error('db locked')) }",
         "false",
         {std::string(CLEAR)}},
        {"listFailed rejects",
         "{ pending: async () => 1, listFailed: async () => { throw new Error('x'); } }",
         "false",
         {std::string(CLEAR)}},
        {"confirm throws",
         "{ pending: async () => 1 }",
         "(() => { throw new Error('no dialog'); })()",
         {std::string(ONE), std::string(CLEAR)}},
    };
    // Every case uses the default invoke result, a promise that resolves.
    for (const auto& c : cases) EXPECT_EQ(run_guard(c.offline_pos, c.answer), c.calls) << c.what;
}

// The rejection is caught inside the script, so the only recorded call is still the single invoke.
TEST(ClearCacheGuard, ARefusedClearingCallIsSwallowed) {
    // Node ends with an error on an unhandled rejection, which run_node reports.
    EXPECT_EQ(
        run_guard("undefined", "true", "Promise.reject(new Error('kv_clear_cache not allowed'))"),
        std::vector<std::string>{std::string(CLEAR)});
}

}  // namespace
}  // namespace kv
