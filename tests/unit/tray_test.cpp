/*
 * Unit tests of the tray module against a fake app that records each platform call as an operation
 * string, so expected call orders are compared as whole lists. tray::install builds one tray icon
 * from the bundled default window icon and a fixed four-entry menu. The fixture installs it,
 * builds a hidden window labelled "main", and then clears the log. Menu ids and icon events reach
 * tray::handle_menu and tray::handle_click, either directly or through the fake app's menu_event
 * and tray_icon_event, and each action they take is aimed at main.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tray.hpp"
#include "window_icon.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::MenuItem;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::TrayIconEvent;
using platform::TrayIconEventKind;

// The one icon event that toggles main: a click of the left button, reported when it is released.
constexpr TrayIconEvent LEFT_RELEASE{TrayIconEventKind::Click, MouseButton::Left,
                                     MouseButtonState::Up};
// The calls logged whenever main is brought forward: show, unminimize, then set_focus. Each of
// them is logged even when an earlier one fails.
const std::vector<std::string> FOCUS{"main.show", "main.unminimize", "main.set_focus"};

// The icon is 32 by 32 and has the same pixels as default_window_icon. menu_on_left_click is
// false, which leaves the left click to handle_click. build_menu must return the same menu that
// install put on the tray.
TEST(TrayInstall, BuildsTheIconWithTheDefaultWindowIconTooltipAndMenu) {
    auto app = FakeApp::create(test::context_with_icon());
    ASSERT_TRUE(tray::install(app));
    // Installing makes exactly one platform call, the tray build under its id.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"build_tray:kv_tray"});
    auto tray = app->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "kv_tray");
    EXPECT_EQ(tray->tooltip, "Kovarune");
    auto icon = context::default_window_icon();
    EXPECT_EQ(tray->icon.width, 32u);
    EXPECT_EQ(tray->icon.height, 32u);
    EXPECT_EQ(tray->icon.rgba, icon.rgba);
    EXPECT_FALSE(tray->menu_on_left_click);
    EXPECT_TRUE(tray->on_menu_event && tray->on_icon_event);
    const platform::Menu expected{{
        MenuItem{"kv_tray_show", "Show Kovarune", true, std::nullopt},
        MenuItem{"kv_tray_hide", "Hide", true, std::nullopt},
        platform::MenuSeparator{},
        MenuItem{"kv_tray_quit", "Quit", true, std::nullopt},
    }};
    EXPECT_EQ(tray->menu, expected);
    EXPECT_EQ(tray::build_menu(), expected);
}

// With no icon in the context, install fails before it makes any platform call, so no tray exists
// afterwards.
TEST(TrayInstall, WithoutADefaultWindowIconNothingIsBuilt) {
    auto app = FakeApp::create();
    auto installed = tray::install(app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().display(), "asset not found: default window icon not bundled");
    EXPECT_TRUE(app->operations().empty());
    EXPECT_FALSE(app->tray());
}

// The fake fails the next build_tray, and install must hand that message back without rewording
// it.
TEST(TrayInstall, ThePlatformsErrorIsReturnedUnchanged) {
    auto app = FakeApp::create(test::context_with_icon());
    app->fail_next_app("build_tray", "no status notifier host");
    auto installed = tray::install(app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "no status notifier host");
}

// The ASSERTs in SetUp abort the test if installing or building fails. Clearing the log at the end
// means each test sees only the calls it causes itself.
struct Tray : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create(test::context_with_icon());
    std::shared_ptr<fake::FakeWindow> main;

    void SetUp() override {
        ASSERT_TRUE(tray::install(app));
        ASSERT_TRUE(app->build_window({.label = "main", .visible = false}));
        main = app->window("main");
        app->clear_operations();
    }
    // Clears the log again so the operations of the close itself do not count against the test
    // that follows.
    void close_main() {
        ASSERT_TRUE(main->close());
        app->clear_operations();
    }
};

// show fails once, but unminimize and set_focus still run and main still ends up focused.
TEST_F(Tray, ShowBringsMainToTheFrontEvenWhenAStepFails) {
    main->fail_next("show", "not mapped");
    app->menu_event("kv_tray_show");
    EXPECT_EQ(app->operations(), FOCUS);
    EXPECT_TRUE(main->focused());
}

// Hiding must not set an exit status. Quit logs exit:0 after the earlier main.hide, and
// exit_status stays empty until then.
TEST_F(Tray, HideHidesAndQuitEndsWithStatus0) {
    ASSERT_TRUE(main->show());
    app->clear_operations();
    app->menu_event("kv_tray_hide");
    EXPECT_FALSE(main->visible());
    EXPECT_FALSE(app->exit_status());
    app->menu_event("kv_tray_quit");
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.hide", "exit:0"}));
    EXPECT_EQ(app->exit_status(), 0);
}

// Ids are matched exactly. A different case, a trailing space, an extra suffix, the empty string
// and the tray's own id are all ignored.
TEST_F(Tray, IdsOfOtherMenusDoNothing) {
    for (std::string_view id : {"kv_reload", "kv_ctx_copy", "kv_tray", "", "KV_TRAY_QUIT",
                                "kv_tray_quit ", "kv_tray_show_"}) {
        tray::handle_menu(app, id);
        EXPECT_TRUE(app->operations().empty()) << '"' << id << '"';
    }
    EXPECT_FALSE(app->exit_status());
}

// Once main is closed, every item is a no-op, including quit, which then sets no exit status.
TEST_F(Tray, WithoutMainNoItemDoesAnythingNotEvenQuit) {
    close_main();
    for (std::string_view id : {"kv_tray_show", "kv_tray_hide", "kv_tray_quit"})
        tray::handle_menu(app, id);
    app->tray_icon_event(LEFT_RELEASE);
    EXPECT_TRUE(app->operations().empty());
    EXPECT_FALSE(app->exit_status());
}

// Only the release of a left click toggles. While main is hidden, the toggle queries is_visible
// and then runs the focus sequence. Once main is shown, the same event queries again and hides it.
TEST_F(Tray, OnlyTheReleaseOfALeftClickToggles) {
    struct Case {
        std::string_view what;
        TrayIconEvent event;
    } ignored[] = {
        {"left press", {TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down}},
        {"right release", {TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up}},
        {"middle release", {TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up}},
        {"left double click", {TrayIconEventKind::DoubleClick, MouseButton::Left, std::nullopt}},
        {"enter", {TrayIconEventKind::Enter}},
        {"move", {TrayIconEventKind::Move}},
        {"leave", {TrayIconEventKind::Leave}},
    };
    for (const auto& c : ignored) {
        app->tray_icon_event(c.event);
        EXPECT_TRUE(app->operations().empty()) << c.what;
    }
    app->tray_icon_event(LEFT_RELEASE);
    std::vector<std::string> shown{"main.is_visible"};
    shown.insert(shown.end(), FOCUS.begin(), FOCUS.end());
    EXPECT_EQ(app->operations(), shown);
    EXPECT_TRUE(main->visible() && main->focused());
    app->clear_operations();
    app->tray_icon_event(LEFT_RELEASE);
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.is_visible", "main.hide"}));
    EXPECT_FALSE(main->visible());
}

// A failing is_visible is treated as hidden, so the show sequence runs even though main is already
// visible.
TEST_F(Tray, AFailedVisibilityQueryCountsAsHidden) {
    ASSERT_TRUE(main->show());
    main->fail_next("is_visible", "window busy");
    app->clear_operations();
    tray::handle_click(app, LEFT_RELEASE);
    std::vector<std::string> shown{"main.is_visible"};
    shown.insert(shown.end(), FOCUS.begin(), FOCUS.end());
    EXPECT_EQ(app->operations(), shown);
}

}  // namespace
}  // namespace kv
