// The rules the application and window interfaces keep for every backend, seen through the
// recording one.
#include <gtest/gtest.h>

#include "fake_platform/fake_platform.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::AppHandle;
using platform::Shortcut;
using platform::ShortcutState;

// Gives a default window configuration with only its label set, since the label is all these rules
// depend on.
platform::WindowConfig labelled(std::string label) {
    platform::WindowConfig config;
    config.label = std::move(label);
    return config;
}

TEST(AppRules, ALabelInUseIsRefusedBeforeTheBackendIsAsked) {
    auto app = FakeApp::create();
    auto first = app->build_window(labelled("main"));
    ASSERT_TRUE(first);
    auto second = app->build_window(labelled("main"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "a window with the label `main` already exists");
    // operations() lists only the calls that reached the backend, so a single "build:main" shows
    // the duplicate label was refused without asking the backend, while get_window still returns
    // the first window.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"build:main"});
    EXPECT_EQ(app->get_window("main"), *first);
}

TEST(AppRules, ALabelIsFreeAgainOnceItsWindowHasGoneOrItsBuildFailed) {
    auto app = FakeApp::create();
    // fail_build makes the backend refuse the build for "splash", and afterwards get_window finds
    // nothing under that label, so a failed build registers no window.
    app->fail_build("splash", "no display");
    EXPECT_FALSE(app->build_window(labelled("splash")));
    EXPECT_EQ(app->get_window("splash"), nullptr);
    ASSERT_TRUE(app->build_window(labelled("main")));
    // Closing the window removes it from the registry, which is why the third build under "main"
    // succeeds rather than reporting the label in use.
    ASSERT_TRUE(app->window("main")->close());
    EXPECT_EQ(app->get_window("main"), nullptr);
    EXPECT_TRUE(app->build_window(labelled("main")));
}

TEST(AppRules, EveryMenuEventReachesTheApplicationHandlerThenEachTray) {
    auto app = FakeApp::create();
    std::vector<std::string> seen;
    app->on_menu_event(
        [&](const AppHandle&, const std::string& id) { seen.push_back("app " + id); });
    // The application handler was registered before any tray existed, so this event reaches it
    // alone; once the tray is built, each event goes to the application handler first and then to
    // the tray's.
    app->menu_event("before_tray");
    platform::TrayConfig tray;
    tray.id = "kv_tray";
    tray.on_menu_event = [&](const AppHandle&, const std::string& id) {
        seen.push_back("tray " + id);
    };
    ASSERT_TRUE(app->build_tray(tray));
    app->menu_event("kv_reload");
    EXPECT_EQ(seen,
              (std::vector<std::string>{"app before_tray", "app kv_reload", "tray kv_reload"}));
}

TEST(AppRules, ARefusedTrayGetsNoEvents) {
    auto app = FakeApp::create();
    int calls = 0;
    platform::TrayConfig tray;
    tray.id = "kv_tray";
    tray.on_menu_event = [&](const AppHandle&, const std::string&) { ++calls; };
    tray.on_icon_event = [&](const AppHandle&, const platform::TrayIconEvent&) { ++calls; };
    // The backend's next build_tray call fails, and neither the menu nor the icon event reaches
    // the tray's handlers afterwards, so a refused tray is never wired up.
    app->fail_next_app("build_tray", "no status area");
    ASSERT_FALSE(app->build_tray(tray));
    app->menu_event("kv_tray_show");
    app->tray_icon_event({platform::TrayIconEventKind::Enter});
    EXPECT_EQ(calls, 0);
}

TEST(AppRules, ACombinationIsRegisteredOnceAndAFailedGrabDoesNotHoldIt) {
    auto app = FakeApp::create();
    const Shortcut focus{{.shift = true, .control = true}, "KeyK"};
    std::vector<ShortcutState> states;
    auto record = [&](const AppHandle&, const Shortcut& pressed, ShortcutState state) {
        EXPECT_EQ(pressed, focus);
        states.push_back(state);
    };
    app->fail_next_app("register_global_shortcut", "taken by another program");
    auto refused = app->register_global_shortcut(focus, record);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "taken by another program");
    ASSERT_TRUE(app->register_global_shortcut(focus, record));
    auto again = app->register_global_shortcut(focus, record);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "this key combination is registered already");
    // Two backend calls are logged: the refused grab and the accepted one. The third attempt is
    // refused as a duplicate before reaching the backend, and the failed first grab left the
    // combination free for the second.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"register_global_shortcut", "register_global_shortcut"}));
    app->shortcut_event(ShortcutState::Pressed);
    EXPECT_EQ(states, std::vector<ShortcutState>{ShortcutState::Pressed});
}

TEST(WindowRules, HandlersSeeEveryEventInOrderUntilTheWindowHasGone) {
    auto app = FakeApp::create();
    ASSERT_TRUE(app->build_window(labelled("main")));
    auto window = app->window("main");
    std::vector<std::string> seen;
    // Handlers run in the order they were added; after destroy, neither these nor one added later
    // sees the Light theme event.
    window->on_window_event([&](const platform::WindowEvent&) { seen.push_back("first"); });
    window->on_window_event([&](const platform::WindowEvent&) { seen.push_back("second"); });
    window->window_event(platform::ThemeChanged{platform::Theme::Dark});
    ASSERT_TRUE(window->destroy());
    window->on_window_event([&](const platform::WindowEvent&) { seen.push_back("late"); });
    window->window_event(platform::ThemeChanged{platform::Theme::Light});
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// The application's handlers and background tasks hold it, as the shell's do; the shut-down
// after the main loop lets it go.
TEST(AppRules, TheShutDownReleasesWhatHoldsTheApplication) {
    // Each lambda captures app by shared_ptr, so the application holds itself through its window
    // handler, menu handler and scheduled task; once the test drops its own references, weak
    // expires only if shut_down released those.
    for (bool shut_down : {false, true}) {
        auto app = FakeApp::create();
        std::weak_ptr<FakeApp> weak = app;
        ASSERT_TRUE(app->build_window(labelled("main")));
        auto window = app->window("main");
        window->on_window_event([app](const platform::WindowEvent&) { app->log_operation("x"); });
        app->on_menu_event(
            [app](const AppHandle&, const std::string& id) { app->log_operation(id); });
        // Scheduled an hour ahead, the task is still pending when app is reset, so only its
        // capture holds the application.
        app->runtime().schedule_at(app->runtime().now() + std::chrono::hours(1),
                                   [app] { app->exit(0); });
        window.reset();
        if (shut_down) app->shut_down();
        app.reset();
        EXPECT_EQ(weak.expired(), shut_down);
        // Without the shut-down the test breaks the cycle itself, so that it leaks nothing.
        if (auto kept = weak.lock()) kept->shut_down();
    }
}

}  // namespace
}  // namespace kv
