/*
 * Covers the shell's panic handling and its startup. A panic writes a log entry to TMPDIR, then
 * runs the previous hook, and exits with 101, which uncaught exceptions also reach.
 * assemble_builder registers nine plugins in a fixed order. setup_app installs the menu, tray,
 * shortcut and deep-link handler before the windows and starts the network monitor last. Menu or
 * tray failures end setup at once, while shortcut and deep-link failures are only noted. Running
 * the app routes menu events, and a second launch focuses main and forwards its links.
 */
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "menu.hpp"
#include "shortcuts.hpp"
#include "test_support.hpp"
#include "windows.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;

PanicInfo info_at(std::optional<std::string> message, std::source_location where) {
    // The thread name is always "main" in these tests.
    return PanicInfo{std::move(message), where, "main"};
}

TEST(PanicLog, EntryIsOneLineOrTwoWithAMessage) {
    auto where = std::source_location::current();
    // The expected location is this file's path with the line and column of the captured
    // source_location, the same form panic_log_entry prints.
    std::string location = "tests/unit/lib_test.cpp:" + std::to_string(where.line()) + ":" +
                           std::to_string(where.column());
    // Without a message the entry is a single line. With one, the location gains a trailing colon
    // and the message follows on its own line.
    EXPECT_EQ(panic_log_entry(info_at(std::nullopt, where), 1700000000),
              "[epoch 1700000000] PANIC: panicked at " + location + "\n");
    EXPECT_EQ(panic_log_entry(info_at("it broke", where), 42),
              "[epoch 42] PANIC: panicked at " + location + ":\nit broke\n");
}

TEST(PanicLog, ClockBeforeTheEpochGivesZero) {
    using std::chrono::system_clock;
    // Times before the epoch clamp to 0, and fractions are cut off: 1500 ms gives 1.
    EXPECT_EQ(epoch_seconds(system_clock::time_point(-90s)), 0u);
    EXPECT_EQ(epoch_seconds(system_clock::time_point(1500ms)), 1u);
    EXPECT_EQ(epoch_seconds(system_clock::time_point(1700000000s)), 1700000000u);
}

// Installs the panic log hook in front of a recording hook and hands back what it saw.
struct HookChain : ::testing::Test {
    std::vector<std::string> seen;
    // Saved when the fixture is constructed and put back in TearDown, so the recording hook never
    // outlives the test.
    PanicHook original = take_panic_hook();
    void SetUp() override {
        // Dereferences the message unchecked, which holds because raise always passes one.
        set_panic_hook([this](const PanicInfo& info) { seen.push_back(*info.message); });
        install_panic_hook();
    }
    void TearDown() override {
        set_panic_hook(original);
        // Unset so that later tests do not write their panic log into this test's removed
        // directory.
        unsetenv("TMPDIR");
    }
    void raise(const std::string& message) {
        // Calls the installed hook directly and then reinstalls it, which imitates a panic without
        // ending the process.
        auto hook = take_panic_hook();
        hook(info_at(message, std::source_location::current()));
        set_panic_hook(hook);
    }
};

TEST_F(HookChain, AppendsEntriesThenRunsThePreviousHook) {
    test::TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    raise("first");
    raise("second");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    auto lines = test::read_lines(dir.path() / "kovarune-panic.log");
    // Each panic appends two lines, a header ending in a colon and the message, so two panics give
    // four lines in call order.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("[epoch ")) << lines[0];
    EXPECT_NE(lines[0].find("] PANIC: panicked at tests/unit/lib_test.cpp:"), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(":"));
    EXPECT_EQ(lines[1], "first");
    EXPECT_EQ(lines[3], "second");
}

TEST_F(HookChain, AnUnusableTemporaryDirectoryStillRunsThePreviousHook) {
    test::TempDir dir;
    test::write_file(dir.path() / "not-a-dir", "x");
    // One path is a regular file and the other does not exist, so the log cannot be written in
    // either. The file keeps its content, and the previous hook still runs both times.
    for (auto tmp : {dir.path() / "not-a-dir", dir.path() / "missing"}) {
        setenv("TMPDIR", tmp.c_str(), 1);
        raise("lost");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"lost", "lost"}));
    EXPECT_EQ(test::read_file(dir.path() / "not-a-dir"), "x");
}

TEST(PanicDeathTest, ReportsOnStderrLogsAndExitsWith101) {
    test::TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    // The block runs in a child process. The regex is matched against the child's stderr, and the
    // parent reads the two-line log after the child exits.
    EXPECT_EXIT(
        {
            install_panic_hook();
            kv::panic("boom");
        },
        ::testing::ExitedWithCode(101),
        "thread '[^']*' panicked at tests/unit/lib_test.cpp:[0-9]+:[0-9]+:\nboom");
    unsetenv("TMPDIR");
    auto lines = test::read_lines(dir.path() / "kovarune-panic.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "boom");
}

TEST(PanicDeathTest, AnUncaughtExceptionTakesThePanicPath) {
    test::TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    // route_terminate_to_panic turns an exception that escapes a thread into a panic whose message
    // is "uncaught exception: " followed by what().
    EXPECT_EXIT(
        {
            install_panic_hook();
            route_terminate_to_panic();
            std::thread([] { throw std::runtime_error("lost on a worker"); }).join();
        },
        ::testing::ExitedWithCode(101), "uncaught exception: lost on a worker");
    unsetenv("TMPDIR");
    auto lines = test::read_lines(dir.path() / "kovarune-panic.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "uncaught exception: lost on a worker");
}

// The plugin at position i must hold variant alternative i. The first is single-instance with its
// callback set, and the last is autostart as a launch agent with no arguments.
TEST(Assembly, RegistersTheNinePluginsInOrderWithTheZoomState) {
    auto builder = assemble_builder();
    const auto& plugins = builder.spec().plugins;
    std::vector<std::size_t> kinds;
    for (const auto& plugin : plugins) kinds.push_back(plugin.index());
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(std::get<platform::plugin::SingleInstance>(plugins[0]).on_second_instance);
    const auto& autostart = std::get<platform::plugin::Autostart>(plugins[8]);
    EXPECT_EQ(autostart.launcher, platform::plugin::LauncherKind::LaunchAgent);
    EXPECT_TRUE(autostart.args.empty());
    EXPECT_TRUE(builder.spec().setup);
}

struct Setup : ::testing::Test {
    test::TempDir dir;
    // The context carries the window icon that setup needs before the tray is built.
    std::shared_ptr<fake::FakeApp> app = test::app_in(dir.path(), test::context_with_icon());
    ~Setup() override { app->shut_down(); }

    // Everything setup_app asks of the platform, in order, up to the windows.
    static std::vector<std::string> steps_before_windows() {
        return {"set_menu", "build_tray:kv_tray", "register_global_shortcut", "on_open_url",
                "build:splash"};
    }
    std::vector<std::string> operations_up_to(std::size_t count) {
        auto ops = app->operations();
        // Truncates to at most count operations, so a shorter list is returned whole.
        ops.resize(std::min(ops.size(), count));
        return ops;
    }
    std::size_t probes_after_a_minute() {
        // Network probes made during one minute of fake time. The count stays 0 if the monitor
        // never started.
        app->clock().advance(60s);
        return app->clock().probes().size();
    }
};

TEST_F(Setup, InstallsMenuTrayShortcutAndDeepLinksBeforeTheWindowsThenStartsTheMonitor) {
    ASSERT_TRUE(setup_app(app));
    EXPECT_EQ(operations_up_to(5), steps_before_windows());
    EXPECT_EQ(app->app_menu(), menu::build());
    ASSERT_TRUE(app->tray());
    EXPECT_EQ(app->global_shortcut(), shortcuts::focus_combination());
    EXPECT_TRUE(app->window("splash") && app->window("main"));
    EXPECT_TRUE(app->stderr_text().empty());
    // The monitor's first probe runs only once ready tasks run, and it probes the base URL's host.
    app->clock().run_ready();
    ASSERT_EQ(app->clock().probes().size(), 1u);
    EXPECT_EQ(app->clock().probes()[0].host, "erp.example.com");
}

TEST(SetupFailure, MenuOrTrayFailuresEndSetupBeforeAnythingAfterThem) {
    struct Case {
        std::string_view what;
        bool icon;
        std::string fail_op, error;
        std::vector<std::string> operations;
    } cases[] = {
        {"menu bar refused", true, "set_menu", "no menu bar", {"set_menu"}},
        {"no default window icon",
         false,
         {},
         "asset not found: default window icon not bundled",
         {"set_menu"}},
        {"tray refused", true, "build_tray", "no status area", {"set_menu", "build_tray:kv_tray"}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto app =
            test::app_in(dir.path(), c.icon ? test::context_with_icon() : platform::Context{});
        // The icon case injects no failure: the empty Context lacks the icon, so setup fails after
        // set_menu and before build_tray is recorded.
        if (!c.fail_op.empty()) app->fail_next_app(c.fail_op, c.error);
        auto result = setup_app(app);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message, c.error) << c.what;
        EXPECT_EQ(app->operations(), c.operations) << c.what;
        EXPECT_FALSE(app->tray()) << c.what;
        EXPECT_FALSE(app->global_shortcut()) << c.what;
        // No deep-link handler should exist yet, so an opened URL must emit nothing.
        app->open_urls({"kovarune://x"});
        EXPECT_TRUE(app->emitted().empty()) << c.what << ": a deep-link handler exists";
        EXPECT_FALSE(app->window("splash") || app->window("main")) << c.what;
        app->clock().advance(60s);
        EXPECT_TRUE(app->clock().probes().empty()) << c.what;
    }
}

TEST_F(Setup, RefusedShortcutAndDeepLinkHandlerDoNotStopIt) {
    app->fail_next_app("register_global_shortcut", "no key grab on this display");
    app->fail_next_app("on_open_url", "scheme not registered");
    ASSERT_TRUE(setup_app(app));
    // Only the shortcut failure is reported on stderr. The refused deep-link handler is passed
    // over silently and setup goes on to the windows and the monitor.
    EXPECT_EQ(app->stderr_text(),
              "[kovarune] global shortcut register failed: no key grab on this display\n");
    EXPECT_EQ(operations_up_to(5), steps_before_windows());
    EXPECT_TRUE(app->window("main"));
    EXPECT_GT(probes_after_a_minute(), 0u);
}

TEST_F(Setup, AWindowFailureEndsSetupWithTheRestInPlaceButNoMonitor) {
    // A failed window build leaves the menu, tray, shortcut and deep-link handler working but
    // never starts the monitor.
    app->fail_build("main", "no webview");
    auto result = setup_app(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no webview");
    EXPECT_TRUE(app->app_menu());
    EXPECT_TRUE(app->tray());
    EXPECT_TRUE(app->global_shortcut());
    app->open_urls({"kovarune://sales/7"});
    ASSERT_FALSE(app->emitted().empty());
    EXPECT_EQ(app->emitted().back().payload, "/sales/7");
    EXPECT_EQ(probes_after_a_minute(), 0u);
}

TEST(Run, EveryMenuEventReachesTheMenuBarAndTheTrayWhichEachServeTheirOwn) {
    test::TempDir dir;
    // Points the shell log's data directory into the temporary directory so this run writes its
    // log there.
    test::shell_log_app()->data_dir = dir.path() / "data";
    ASSERT_TRUE(assemble_builder().run(test::context_with_icon()));
    const auto& run = fake::last_run();
    ASSERT_TRUE(run.has_menu_event_handler);
    ASSERT_TRUE(run.setup_result && *run.setup_result);
    ASSERT_TRUE(run.app->window("main"));
    run.app->clear_operations();
    // Ids from the menu bar, the context menu and the tray each reach the handler that serves
    // them, and no exit is requested until the tray's quit item, which exits with status 0.
    for (auto id : {"kv_reload", "kv_ctx_forward", "kv_tray_hide"}) run.app->menu_event(id);
    EXPECT_EQ(run.app->operations(),
              (std::vector<std::string>{"main.eval:window.location.reload()",
                                        "main.eval:window.history.forward()", "main.hide"}));
    EXPECT_FALSE(run.app->exit_status());
    run.app->menu_event("kv_tray_quit");
    EXPECT_EQ(run.app->exit_status(), 0);
}

TEST_F(Setup, ASecondLaunchBringsMainToTheFrontAndForwardsItsDeepLinks) {
    ASSERT_TRUE(setup_app(app));
    app->clear_operations();
    // Main is shown, unminimized and focused in that order. The argument list goes through the
    // same link filter, so the program path and the flag are skipped and each link is emitted as
    // its path.
    on_second_instance(app, {"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose", "kovarune://c"},
                       "/elsewhere");
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.set_focus"}));
    std::vector<platform::Json> links;
    for (const auto& emitted : app->emitted())
        if (emitted.event == "kv://deep-link") links.push_back(emitted.payload);
    EXPECT_EQ(links, (std::vector<platform::Json>{"/a/b", "/c"}));
}

}  // namespace
}  // namespace kv
