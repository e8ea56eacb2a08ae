/*
 * Checks open for the "shortcuts" window. The first call builds it from a fixed configuration.
 * Later calls show and focus the same window, ignoring failures of either step. A closed window is
 * built again, and a build error is returned unchanged with no window left behind.
 */
#include "shortcuts_window.hpp"

#include <gtest/gtest.h>

#include "fake_platform/fake_platform.hpp"

namespace kv::shortcuts_window {
namespace {

TEST(ShortcutsWindow, FirstOpeningBuildsTheWindow) {
    auto app = fake::FakeApp::create();
    ASSERT_TRUE(open(app));
    auto window = app->window("shortcuts");
    ASSERT_TRUE(window);
    // The configuration passed to the build is kept by the fake window for inspection.
    const platform::WindowConfig& config = window->config();
    ASSERT_TRUE(std::holds_alternative<platform::AppPage>(config.start));
    EXPECT_EQ(std::get<platform::AppPage>(config.start).path, "shortcuts.html");
    EXPECT_EQ(config.title, "Keyboard Shortcuts");
    EXPECT_EQ(config.inner_size, (platform::LogicalSize{520, 620}));
    EXPECT_FALSE(config.resizable);
    EXPECT_TRUE(config.centered);
    // Everything else stays at the backend's defaults.
    const platform::WindowConfig defaults;
    EXPECT_EQ(config.visible, defaults.visible);
    EXPECT_EQ(config.decorations, defaults.decorations);
    EXPECT_FALSE(config.min_inner_size);
    EXPECT_FALSE(config.user_agent);
    EXPECT_TRUE(config.init_scripts.empty());
    EXPECT_FALSE(config.on_navigation);
    EXPECT_FALSE(config.on_page_load);
    EXPECT_EQ(app->operations(), std::vector<std::string>{"build:shortcuts"});
}

TEST(ShortcutsWindow, OpeningAgainShowsAndFocusesTheSameWindow) {
    auto app = fake::FakeApp::create();
    ASSERT_TRUE(open(app));
    auto first = app->window("shortcuts");
    app->clear_operations();
    ASSERT_TRUE(open(app));
    // The same window object is reused, not a rebuilt one.
    EXPECT_EQ(app->window("shortcuts"), first);
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"shortcuts.show", "shortcuts.set_focus"}));
    EXPECT_TRUE(first->focused());
}

TEST(ShortcutsWindow, FailuresOfShowAndFocusAreDropped) {
    auto app = fake::FakeApp::create();
    ASSERT_TRUE(open(app));
    app->window("shortcuts")->fail_next("show", "gone");
    app->window("shortcuts")->fail_next("set_focus", "gone");
    // open still reports success when show and set_focus both fail.
    EXPECT_TRUE(open(app));
}

TEST(ShortcutsWindow, AClosedWindowIsBuiltAnew) {
    auto app = fake::FakeApp::create();
    ASSERT_TRUE(open(app));
    ASSERT_TRUE(app->window("shortcuts")->close());
    app->clear_operations();
    ASSERT_TRUE(open(app));
    // Only a build is recorded, with no show or focus on the new window.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"build:shortcuts"});
}

TEST(ShortcutsWindow, ABuildFailureIsReturnedUnchanged) {
    auto app = fake::FakeApp::create();
    app->fail_build("shortcuts", "no display");
    auto opened = open(app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "no display");
    // A failed build leaves no window under the label.
    EXPECT_FALSE(app->window("shortcuts"));
}

}  // namespace
}  // namespace kv::shortcuts_window
