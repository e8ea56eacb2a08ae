/*
 * Tests the windows module: the landing-URL and root-navigation helpers, the user agent, and the
 * navigation guard. The guard refuses root navigations and, on a later clock tick, redirects main
 * to that host's login page. It also covers windows::build with its log lines and both window
 * configurations, the shell log writer, and focus_existing for a second launch. A FakeApp over a
 * temporary directory records operations, emitted events and injected scripts, and its clock
 * queues deferred tasks until run_ready runs them. Node evaluates each injected redirect against a
 * stub window, so the URL passed to location.replace is checked as JavaScript sees it.
 */
#include <gtest/gtest.h>

#include "session.hpp"
#include "test_support.hpp"
#include "windows.hpp"
#include "windows_log.hpp"
#include "windows_navigation.hpp"
#include "windows_user_agent.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::PageLoadKind;
using test::TempDir;

constexpr std::string_view BASE = "https://erp.example.com";

// Every trailing slash is stripped before "/login" is appended, so a path prefix like "/tenant" is
// kept.
TEST(DefaultLandingUrl, RemovesEveryTrailingSlashAndKeepsThePath) {
    struct Case {
        std::string_view base, landing;
    } cases[] = {
        {"https://erp.example.com", "https://erp.example.com/login"},
        {"https://erp.example.com/", "https://erp.example.com/login"},
        {"https://erp.example.com///", "https://erp.example.com/login"},
        {"https://erp.example.com/tenant", "https://erp.example.com/tenant/login"},
        {"https://erp.example.com/tenant//", "https://erp.example.com/tenant/login"},
    };
    for (auto c : cases) EXPECT_EQ(windows::default_landing_url(c.base), c.landing) << c.base;
}

// True only when the URL parses and its path is "/" or empty. Host, port, query and fragment play
// no part. "//" and "/login" are false, as are an opaque "about:blank" and unparseable text.
TEST(IsErpRootNav, LooksAtThePathAlone) {
    struct Case {
        std::string_view url;
        bool root;
    } cases[] = {
        {"https://erp.example.com", true},
        {"https://erp.example.com/", true},
        {"https://erp.example.com/?next=1#top", true},
        {"https://other.example.org:8443/", true},
        {"http://localhost:8000/", true},
        {"https://erp.example.com//", false},
        {"https://erp.example.com/login", false},
        {"https://other.example.org/dashboard", false},
        {"about:blank", false},
        {"kovarune://", true},
        {"not a url", false},
        {"", false},
    };
    for (auto c : cases) EXPECT_EQ(windows::is_erp_root_nav(c.url), c.root) << c.url;
}

// A fixed Linux desktop browser string followed by the product token and its version.
TEST(UserAgent, IsTheLinuxBrowserStringAndTheProductToken) {
    EXPECT_EQ(windows::build_user_agent(),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36 Kovarune-Desktop/0.0.0");
}

// What a page's location ends up as when main evaluates `script`.
std::string replaced_location(const std::string& script) {
    // The stub window's location.replace writes its argument to stdout and nothing else. The
    // output is therefore exactly the URL the script would navigate to, and a script that failed
    // to run would leave it empty.
    return test::run_node(
        "const window = { location: { replace: (u) => process.stdout.write(u) } };\n" + script +
        ";\n");
}

// main starts on a placeholder URL, since only its scripts are inspected.
struct RedirectFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<FakeApp> app = test::app_in(dir.path());
    void SetUp() override {
        ASSERT_TRUE(app->build_window({.label = "main", .start = platform::ExternalUrl{"x"}}));
    }
    // The guard must refuse the target. The redirect script only appears after the clock runs the
    // ready tasks, and this returns every script main has received so far.
    std::vector<std::string> navigate(const std::string& target) {
        bool allowed = windows::navigation_guard(app, target);
        EXPECT_FALSE(allowed) << target;
        app->clock().run_ready();
        return app->window("main")->scripts();
    }
};

// The target's scheme, host, port, query and fragment are kept, and its path is replaced by
// "/login". Each navigation adds exactly one script.
TEST_F(RedirectFixture, RootNavigationGoesToThatHostsLoginKeepingQueryAndFragment) {
    struct Case {
        std::string target, login;
    } cases[] = {
        {"https://erp.example.com/", "https://erp.example.com/login"},
        {"https://erp.example.com/?next=%2Fa&x=1#top",
         "https://erp.example.com/login?next=%2Fa&x=1#top"},
        {"https://other.example.org:8443/?q", "https://other.example.org:8443/login?q"},
        {"http://localhost:8000", "http://localhost:8000/login"},
    };
    for (const auto& c : cases) {
        auto before = app->window("main")->scripts().size();
        auto scripts = navigate(c.target);
        ASSERT_EQ(scripts.size(), before + 1) << c.target;
        EXPECT_EQ(scripts.back(), "window.location.replace('" + c.login + "')");
        EXPECT_EQ(replaced_location(scripts.back()), c.login);
    }
}

// The fragment holds quotes, backslashes and a call. The script must escape them so that Node
// recovers the URL verbatim as a single string argument.
TEST_F(RedirectFixture, QuotesAndBackslashesInTheFragmentCannotEndTheString) {
    auto scripts = navigate("https://erp.example.com/?a=1#it's\\');alert(1);('\\");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(replaced_location(scripts[0]),
              "https://erp.example.com/login?a=1#it's\\');alert(1);('\\");
}

// The guard answers at once, and the redirect waits for the clock. Non-root paths and unparseable
// URLs are allowed through.
TEST_F(RedirectFixture, TheAnswerComesBeforeTheRedirectAndOtherPathsPass) {
    EXPECT_FALSE(windows::navigation_guard(app, "https://erp.example.com/"));
    EXPECT_TRUE(app->window("main")->scripts().empty());  // the redirect waits for the runtime
    EXPECT_TRUE(windows::navigation_guard(app, "https://other.example.org/reports"));
    EXPECT_TRUE(windows::navigation_guard(app, "not a url"));
    app->clock().run_ready();
    EXPECT_EQ(app->window("main")->scripts().size(), 1u);
}

// main is destroyed before the task runs. The last operation is still main.destroy, so the task
// made no call on the missing window.
TEST_F(RedirectFixture, ARedirectWhoseMainHasGoneDoesNothing) {
    EXPECT_FALSE(windows::navigation_guard(app, "https://erp.example.com/"));
    ASSERT_TRUE(app->window("main")->destroy());
    app->clock().run_ready();
    EXPECT_EQ(app->operations().back(), "main.destroy");
}

// The destructor shuts the app down after every test. The log file lives under the data directory.
struct BuildFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<FakeApp> app = test::app_in(dir.path());
    ~BuildFixture() override { app->shut_down(); }
    std::vector<std::string> log() {
        return test::read_lines(dir.path() / "data" / "kv-desktop.log");
    }
};

// build creates the data directory, writes the four lines in order, shows and focuses the splash,
// records SplashShownAt, and leaves main hidden.
TEST_F(BuildFixture, WritesTheFourStartUpLinesInOrderAndOpensBothWindows) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    ASSERT_TRUE(windows::build(app, BASE));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "[kv-desktop] Initial URL resolved: https://erp.example.com/login",
                         "[kv-desktop] Shell starting up",
                         "[kv-desktop] Splash window created",
                         "[kv-desktop] Main window builder returned Ok — webview controller "
                         "creation queued",
                     }));
    auto splash = app->window("splash");
    auto main = app->window("main");
    ASSERT_TRUE(splash && main);
    EXPECT_TRUE(splash->visible() && splash->focused());
    EXPECT_FALSE(main->visible());
    ASSERT_TRUE(app->try_state<windows::SplashShownAt>());

    const auto& s = splash->config();
    EXPECT_TRUE(std::holds_alternative<platform::AppPage>(s.start));
    EXPECT_EQ(std::get<platform::AppPage>(s.start).path, "index.html");
    EXPECT_EQ(s.title, "Kovarune");
    EXPECT_EQ(s.inner_size, (platform::LogicalSize{560, 360}));
    EXPECT_FALSE(s.resizable);
    EXPECT_FALSE(s.decorations);
    EXPECT_TRUE(s.centered);
    EXPECT_TRUE(s.skip_taskbar);
    EXPECT_EQ(s.background, (platform::Rgba{10, 15, 30, 255}));
    EXPECT_FALSE(s.user_agent || s.on_navigation || s.on_page_load);
    EXPECT_TRUE(s.init_scripts.empty());

    const auto& m = main->config();
    EXPECT_EQ(std::get<platform::ExternalUrl>(m.start).url, "https://erp.example.com/login");
    EXPECT_EQ(m.title, "Kovarune");
    EXPECT_EQ(m.inner_size, (platform::LogicalSize{1280, 800}));
    EXPECT_EQ(m.min_inner_size, (platform::LogicalSize{1024, 640}));
    EXPECT_TRUE(m.resizable);
    EXPECT_FALSE(m.visible);
    EXPECT_EQ(m.background, (platform::Rgba{11, 18, 32, 255}));
    EXPECT_EQ(m.user_agent, windows::build_user_agent());
    ASSERT_EQ(m.init_scripts.size(), 1u);
    EXPECT_NE(m.init_scripts[0].find("__KV_SHELL_INIT__"), std::string::npos);
    EXPECT_TRUE(m.on_navigation && m.on_page_load);
    EXPECT_EQ(m.title_bar_style, platform::TitleBarStyle::Overlay);
    EXPECT_TRUE(m.hidden_title);
    // The theme read is the shell listeners' attachment to main.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"build:splash", "splash.show", "splash.set_focus",
                                        "build:main", "main.theme"}));
    // The theme event emitted during build is the only event at this point.
    ASSERT_EQ(app->emitted().size(), 1u);
    EXPECT_EQ(app->emitted()[0].event, "kv://theme-change");
}

// emitted[0] comes from build. The two window events add a theme change carrying "dark" and a file
// drop carrying the path list.
TEST_F(BuildFixture, MainReportsItsThemeChangesAndFileDrops) {
    ASSERT_TRUE(windows::build(app, BASE));
    auto main = app->window("main");
    main->window_event(platform::ThemeChanged{platform::Theme::Dark});
    main->window_event(platform::FileDrop{{"/tmp/a.pdf"}});
    auto emitted = app->emitted();
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[1].event, "kv://theme-change");
    EXPECT_EQ(emitted[1].payload, "dark");
    EXPECT_EQ(emitted[2].event, "kv://file-drop");
    EXPECT_EQ(emitted[2].payload, platform::Json::array({"/tmp/a.pdf"}));
}

TEST_F(BuildFixture, MainHoldsBackExactlyTheRootNavigationsOfItsTopFrame) {
    ASSERT_TRUE(windows::build(app, BASE));
    EXPECT_TRUE(app->window("splash")->config().held_navigations.empty());
    auto main = app->window("main");
    // URLs as the webview serialises them; each held one is refused and redirected.
    struct Case {
        std::string url;
        std::optional<std::string> login;
    } cases[] = {
        {"https://erp.example.com/", "https://erp.example.com/login"},
        {"https://erp.example.com/?next=1#top", "https://erp.example.com/login?next=1#top"},
        {"https://erp.example.com/#top", "https://erp.example.com/login#top"},
        {"HTTP://OTHER.example.org:8443/", "http://other.example.org:8443/login"},
        {"http://user:pw@127.0.0.1:8001/", "http://user:pw@127.0.0.1:8001/login"},
        {"http://[::1]:8000/?a=/b", "http://[::1]:8000/login?a=/b"},
        {"file:///", "file:///login"},
        {"kovarune://", "kovarune:///login"},
        {"https://erp.example.com//", std::nullopt},
        {"https://erp.example.com/login", std::nullopt},
        {"https://other.example.org/dashboard?to=/", std::nullopt},
        {"https://erp.example.com/a/", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,/", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::is_erp_root_nav(c.url), c.login.has_value()) << c.url;
        auto before = main->scripts().size();
        EXPECT_EQ(main->request_navigation(c.url), !c.login) << c.url;
        app->clock().run_ready();
        auto scripts = main->scripts();
        if (!c.login) {
            EXPECT_EQ(scripts.size(), before) << c.url;
            continue;
        }
        ASSERT_EQ(scripts.size(), before + 1) << c.url;
        EXPECT_EQ(replaced_location(scripts.back()), *c.login) << c.url;
    }
}

// A saved page of the same origin becomes main's start URL and is what the first log line reports.
TEST_F(BuildFixture, MainOpensTheSavedPageOfTheSameOrigin) {
    test::write_file(dir.path() / "local" / "last-session.txt",
                     "https://erp.example.com/sales?id=7");
    ASSERT_TRUE(windows::build(app, BASE));
    EXPECT_EQ(std::get<platform::ExternalUrl>(app->window("main")->config().start).url,
              "https://erp.example.com/sales?id=7");
    EXPECT_EQ(log().front(),
              "[kv-desktop] Initial URL resolved: https://erp.example.com/sales?id=7");
}

// A failed splash build ends after two log lines, with no state recorded, no further operations
// and no queued task.
TEST_F(BuildFixture, SplashFailureStopsAfterTheSecondLine) {
    app->fail_build("splash", "no display");
    auto built = windows::build(app, BASE);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "no display");
    EXPECT_EQ(log().size(), 2u);
    EXPECT_EQ(log().back(), "[kv-desktop] Shell starting up");
    EXPECT_FALSE(app->try_state<windows::SplashShownAt>());
    EXPECT_EQ(app->operations(), std::vector<std::string>{"build:splash"});
    EXPECT_EQ(app->clock().pending(), 0u);
}

// A failed main build leaves three log lines and the splash visible, builds no main, and queues no
// task.
TEST_F(BuildFixture, MainFailureLeavesTheSplashUpAndStartsNoTask) {
    app->fail_build("main", "webview refused");
    auto built = windows::build(app, BASE);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "webview refused");
    EXPECT_EQ(log().size(), 3u);
    EXPECT_EQ(log().back(), "[kv-desktop] Splash window created");
    EXPECT_TRUE(app->try_state<windows::SplashShownAt>());
    EXPECT_TRUE(app->window("splash")->visible());
    EXPECT_FALSE(app->window("main"));
    EXPECT_EQ(app->clock().pending(), 0u);
}

// Failures to show or focus the splash are ignored. Build still succeeds and writes all four
// lines.
TEST_F(BuildFixture, FailedSplashShowAndFocusAreIgnored) {
    app->fail_next("splash", "show", "cannot map");
    app->fail_next("splash", "set_focus", "cannot focus");
    ASSERT_TRUE(windows::build(app, BASE));
    EXPECT_FALSE(app->window("splash")->focused());
    EXPECT_TRUE(app->try_state<windows::SplashShownAt>());
    EXPECT_TRUE(app->window("main"));
    EXPECT_EQ(log().size(), 4u);
}

// EXPECT_EXIT runs build in a child process, which must exit with code 101 and print the message.
// The resolved line that the child wrote first stays on disk, where the parent reads it.
TEST(BuildDeathTest, AnInvalidBaseUrlPanicsAfterTheResolvedLine) {
    TempDir dir;
    auto app = test::app_in(dir.path());
    EXPECT_EXIT((void)windows::build(app, "not a url"), ::testing::ExitedWithCode(101),
                "KV_ERP_URL build-time constant must be a valid URL");
    EXPECT_EQ(test::read_lines(dir.path() / "data" / "kv-desktop.log"),
              std::vector<std::string>{"[kv-desktop] Initial URL resolved: not a url/login"});
}

// The data directory would lie under a regular file, and then no data directory is set at all.
// write_log must return quietly both times and leave the blocking file unchanged.
TEST(WriteLog, LosesTheMessageSilentlyWhenTheDirectoryCannotBeUsed) {
    TempDir dir;
    test::write_file(dir.path() / "blocker", "a file where the directory should be");
    test::shell_log_app()->data_dir = dir.path() / "blocker" / "data";
    windows::write_log("[kv-desktop] lost");
    test::shell_log_app()->data_dir.reset();
    windows::write_log("[kv-desktop] lost too");
    EXPECT_EQ(test::read_file(dir.path() / "blocker"), "a file where the directory should be");
}

// The paths of the "kv://deep-link" events emitted so far.
std::vector<platform::Json> deep_links(const FakeApp& app) {
    // Collects the payloads in emission order and ignores all other events.
    std::vector<platform::Json> links;
    for (const auto& emitted : app.emitted())
        if (emitted.event == "kv://deep-link") links.push_back(emitted.payload);
    return links;
}

// Without main there are no operations at all. Once main exists, a refused show still lets
// unminimize and set_focus follow.
TEST(FocusExisting, ShowsUnminimisesAndFocusesMain) {
    TempDir dir;
    auto app = test::app_in(dir.path());
    windows::focus_existing(app, {"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose"});
    EXPECT_TRUE(app->operations().empty());
    ASSERT_TRUE(app->build_window(
        {.label = "main", .start = platform::ExternalUrl{"x"}, .visible = false}));
    app->window("main")->fail_next("show", "refused");
    windows::focus_existing(app, {"/usr/bin/kv-desktop"});
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"build:main", "main.show",
                                                           "main.unminimize", "main.set_focus"}));
}

TEST(FocusExisting, ForwardsTheDeepLinksAfterTheProgramPathWithOrWithoutMain) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<platform::Json> links;
    } cases[] = {
        {{"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose", "kovarune://c"}, {"/a/b", "/c"}},
        {{"/usr/bin/kv-desktop"}, {}},
        {{"kovarune://first"}, {}},
        {{}, {}},
        {{"/usr/bin/kv-desktop", "https://erp.example.com/x", "not a url", "kovarune:reports"},
         {"/reports"}},
    };
    // Each case runs in a fresh directory, once with a hidden main and once without. Links are
    // forwarded either way, and main ends visible only when it exists.
    for (bool with_main : {true, false}) {
        for (const auto& c : cases) {
            TempDir dir;
            auto app = test::app_in(dir.path());
            if (with_main) {
                ASSERT_TRUE(app->build_window({.label = "main", .visible = false}));
            }
            windows::focus_existing(app, c.argv);
            EXPECT_EQ(deep_links(*app), c.links) << c.argv.size() << " arguments";
            auto main = app->window("main");
            EXPECT_EQ(main && main->visible(), with_main);
        }
    }
}

}  // namespace
}  // namespace kv
