/*
 * Checks the global focus shortcut. Registering installs Shift+Super+KeyK. Pressing it shows,
 * unminimises and focuses "main" in that order, and releasing it does nothing. A failing step does
 * not stop the later ones, and a refused registration is reported with one line on standard error.
 */
#include <gtest/gtest.h>

#include "shortcuts.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::ShortcutState;

// The key is given by its physical code, not by the character it types.
TEST(FocusCombination, IsShiftSuperAndThePhysicalKeyOfTheInitialLetter) {
    EXPECT_EQ(shortcuts::focus_combination(),
              (platform::Shortcut{{.shift = true, .control = false, .alt = false, .super = true},
                                  "KeyK"}));
}

struct FocusShortcut : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
};

TEST_F(FocusShortcut, PressingBringsMainToTheFrontAndReleasingDoesNothing) {
    shortcuts::register_focus_shortcut(app);
    EXPECT_EQ(app->global_shortcut(), shortcuts::focus_combination());
    EXPECT_TRUE(app->stderr_text().empty());
    ASSERT_TRUE(app->build_window({.label = "main", .visible = false}));
    // The unminimize failure must not stop set_focus from running.
    app->window("main")->fail_next("unminimize", "not minimised");
    app->clear_operations();
    app->shortcut_event(ShortcutState::Pressed);
    app->shortcut_event(ShortcutState::Released);
    // Only the press adds operations, three in order; the release adds none.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.set_focus"}));
    EXPECT_TRUE(app->window("main")->focused());
}

TEST_F(FocusShortcut, DoesNothingOnceMainHasGone) {
    shortcuts::register_focus_shortcut(app);
    ASSERT_TRUE(app->build_window({.label = "main"}));
    ASSERT_TRUE(app->window("main")->close());
    app->clear_operations();
    app->shortcut_event(ShortcutState::Pressed);
    // focus_main is also called directly, and it does nothing without a "main" window.
    shortcuts::focus_main(app);
    EXPECT_TRUE(app->operations().empty());
}

TEST_F(FocusShortcut, ARefusedRegistrationWritesOneLineToStandardError) {
    app->fail_next_app("register_global_shortcut", "Wayland has no global key grab");
    shortcuts::register_focus_shortcut(app);
    EXPECT_EQ(app->stderr_text(),
              "[kovarune] global shortcut register failed: Wayland has no global key grab\n");
    EXPECT_FALSE(app->global_shortcut());
    // Only the failed registration attempt is recorded, and no shortcut is kept.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"register_global_shortcut"});
}

}  // namespace
}  // namespace kv
