#include <gtest/gtest.h>

#include "drop.hpp"
#include "test_support.hpp"
#include "theme.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::Theme;

struct Listeners : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    std::shared_ptr<fake::FakeWindow> main;

    void SetUp() override {
        // "main" is built hidden; the listeners do not depend on its visibility.
        ASSERT_TRUE(app->build_window({.label = "main", .visible = false}));
        main = app->window("main");
    }
    // The events emitted so far as "<event> <payload>".
    std::vector<std::string> emitted() const {
        std::vector<std::string> lines;
        // Each payload is dumped as JSON, so strings keep their quotes.
        for (const auto& e : app->emitted()) lines.push_back(e.event + " " + e.payload.dump());
        return lines;
    }
};

TEST(ThemeLabel, NamesBothThemes) {
    EXPECT_EQ(theme::label(Theme::Light), "light");
    EXPECT_EQ(theme::label(Theme::Dark), "dark");
}

TEST_F(Listeners, ThemeIsSentAtOnceAndOnEveryChange) {
    main->current_theme = Theme::Dark;
    theme::attach(app, main);
    main->window_event(platform::ThemeChanged{Theme::Light});
    main->window_event(platform::OtherWindowEvent{});
    main->window_event(platform::FileDrop{{"/tmp/a"}});
    main->window_event(platform::ThemeChanged{Theme::Dark});
    // The first entry comes from attach itself. Other kinds of window event add nothing.
    EXPECT_EQ(emitted(),
              (std::vector<std::string>{"kv://theme-change \"dark\"", "kv://theme-change \"light\"",
                                        "kv://theme-change \"dark\""}));
}

TEST_F(Listeners, AnUnreadableThemeSendsNothingAtFirstButChangesStillArrive) {
    // With no readable theme, attach emits nothing but still listens for changes.
    main->current_theme.reset();
    theme::attach(app, main);
    EXPECT_TRUE(emitted().empty());
    main->window_event(platform::ThemeChanged{Theme::Dark});
    EXPECT_EQ(emitted(), std::vector<std::string>{"kv://theme-change \"dark\""});
}

TEST_F(Listeners, DropsSendTheirUtf8PathsInOrder) {
    drop::attach(app, main);
    const std::string invalid = "/tmp/caf\xE9.pdf";  // Latin-1, not UTF-8
    main->window_event(platform::FileDrop{{"/tmp/a.pdf", invalid, "/tmp/Größe 2.csv"}});
    main->window_event(platform::FileDrop{{invalid, "/tmp/\xC3"}});
    main->window_event(platform::ThemeChanged{Theme::Dark});
    main->window_event(platform::OtherWindowEvent{});
    main->window_event(platform::FileDrop{{}});
    // Only the first drop emits, with its invalid path skipped. The second drop has no valid path,
    // and the empty drop emits nothing.
    EXPECT_EQ(emitted(),
              std::vector<std::string>{"kv://file-drop [\"/tmp/a.pdf\",\"/tmp/Größe 2.csv\"]"});
}

TEST_F(Listeners, DoNotKeepTheAppAlive) {
    theme::attach(app, main);
    drop::attach(app, main);
    std::weak_ptr<FakeApp> watched = app;
    main.reset();
    app.reset();
    // Once the test drops its own references, the app is destroyed, so the attached listeners hold
    // no strong reference to it.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace kv
