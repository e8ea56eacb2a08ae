/*
 * Checks the context menu: build returns a fixed list of entries, popup shows a newly built menu
 * on the window labelled main, and handle_event maps each item id to an action on main. The
 * fixture opens main and then a second window that takes the focus, so tests can show that the
 * items act on main and not on the focused window. FakeApp records each call as a
 * "label.operation" string, and fail_next makes the next call of a named operation fail with the
 * given message.
 */
#include <gtest/gtest.h>

#include "context_menu.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::MenuItem;
using platform::MenuSeparator;

struct ContextMenu : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    std::shared_ptr<fake::FakeWindow> main;

    void SetUp() override {
        ASSERT_TRUE(app->build_window(platform::WindowConfig{.label = "main"}));
        // Another window has the focus: the items still act on main.
        ASSERT_TRUE(app->build_window(platform::WindowConfig{.label = "shortcuts"}));
        ASSERT_TRUE(app->window("shortcuts")->set_focus());
        main = app->window("main");
        // Building and focusing windows are also recorded, so clearing here makes each test's
        // exact operation vectors hold only the calls from its own steps.
        app->clear_operations();
    }
};

// This is a plain TEST because build needs no windows. The separators count as entries, so Copy
// sits at entries[4], after the separator at index 3.
TEST(ContextMenuBuild, HoldsTheEightEntriesEnabledAndWithoutShortcuts) {
    const platform::Menu expected{{
        MenuItem{"kv_ctx_back", "Back", true, std::nullopt},
        MenuItem{"kv_ctx_forward", "Forward", true, std::nullopt},
        MenuItem{"kv_ctx_reload", "Reload", true, std::nullopt},
        MenuSeparator{},
        MenuItem{"kv_ctx_copy", "Copy", true, std::nullopt},
        MenuItem{"kv_ctx_paste", "Paste", true, std::nullopt},
        MenuSeparator{},
        MenuItem{"kv_ctx_inspect", "Inspect Element", true, std::nullopt},
    }};
    EXPECT_EQ(context_menu::build(), expected);
    EXPECT_EQ(context_menu::item("kv_ctx_copy", "Copy"), std::get<MenuItem>(expected.entries[4]));
}

// Each popup records its own menu on main, and both must equal a new build(), so there are two
// identical menus and two popup operations.
TEST_F(ContextMenu, EachPopupShowsAFreshMenuOverMain) {
    EXPECT_TRUE(context_menu::popup(app));
    EXPECT_TRUE(context_menu::popup(app));
    EXPECT_EQ(main->context_menus(),
              (std::vector<platform::Menu>{context_menu::build(), context_menu::build()}));
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.popup_context_menu", "main.popup_context_menu"}));
}

// The platform's failure message reaches the caller unchanged in the result's error.
TEST_F(ContextMenu, PopupPassesThePlatformErrorOn) {
    main->fail_next("popup_context_menu", "no pointer device");
    auto shown = context_menu::popup(app);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "no pointer device");
}

// With main gone, popup fails with this fixed text before it calls any window, which the empty
// operations list shows.
TEST_F(ContextMenu, PopupWithoutMainIsTheMissingWebviewError) {
    ASSERT_TRUE(main->destroy());
    app->clear_operations();
    auto shown = context_menu::popup(app);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "webview not found");
    EXPECT_TRUE(app->operations().empty());
}

// Clearing before each case means the single "main.eval:<script>" entry belongs to that id alone.
// The last check shows nothing was evaluated in the focused window.
TEST_F(ContextMenu, ScriptItemsEvaluateTheirLineInMain) {
    struct Case {
        std::string_view id, script;
    } cases[] = {
        {"kv_ctx_back", "window.history.back()"},
        {"kv_ctx_forward", "window.history.forward()"},
        {"kv_ctx_reload", "window.location.reload()"},
        {"kv_ctx_copy", "document.execCommand('copy')"},
        {"kv_ctx_paste", "document.execCommand('paste')"},
    };
    for (auto c : cases) {
        app->clear_operations();
        EXPECT_TRUE(context_menu::handle_event(app, c.id)) << c.id;
        EXPECT_EQ(app->operations(), std::vector<std::string>{"main.eval:" + std::string(c.script)})
            << c.id;
    }
    EXPECT_TRUE(app->window("shortcuts")->scripts().empty());
}

// A failed evaluation still returns true, and the failed call adds nothing to main's script
// record.
TEST_F(ContextMenu, AFailedEvaluationStillCountsAsHandled) {
    main->fail_next("eval", "page gone");
    EXPECT_TRUE(context_menu::handle_event(app, "kv_ctx_reload"));
    EXPECT_TRUE(main->scripts().empty());
}

// Inspect queries the devtools state before it acts: when closed it opens, when open it closes.
// Two presses therefore return to the start, with one query recorded before each change.
TEST_F(ContextMenu, InspectTogglesTheDeveloperTools) {
    EXPECT_TRUE(context_menu::handle_event(app, "kv_ctx_inspect"));
    EXPECT_TRUE(main->devtools_open);
    EXPECT_TRUE(context_menu::handle_event(app, "kv_ctx_inspect"));
    EXPECT_FALSE(main->devtools_open);
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.is_devtools_open", "main.open_devtools",
                                        "main.is_devtools_open", "main.close_devtools"}));
}

// Ids match exactly. A change of case, a leading or trailing space, the bare prefix and an extra
// suffix are all refused, and a refused id touches no window.
TEST_F(ContextMenu, OtherIdsAreNotItsOwn) {
    for (std::string_view id : {"kv_reload", "kv_tray_show", "", "KV_CTX_RELOAD", "kv_ctx_Reload",
                                "kv_ctx_reload ", " kv_ctx_reload", "kv_ctx_", "kv_ctx_inspect_"}) {
        EXPECT_FALSE(context_menu::handle_event(app, id)) << '"' << id << '"';
    }
    EXPECT_TRUE(app->operations().empty());
}

// Without main, even known ids return false and nothing is recorded, while popup in the same state
// returns an error.
TEST_F(ContextMenu, WithoutMainNoIdIsHandled) {
    ASSERT_TRUE(main->destroy());
    app->clear_operations();
    for (std::string_view id : {"kv_ctx_copy", "kv_ctx_inspect", "kv_ctx_back"})
        EXPECT_FALSE(context_menu::handle_event(app, id)) << id;
    EXPECT_TRUE(app->operations().empty());
}

}  // namespace
}  // namespace kv
