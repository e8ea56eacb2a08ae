/*
 * Exercises the page and menu commands against a fake application whose windows record every
 * operation and can be told to fail the next one. Zoom tests trace the stored factor through steps
 * of one tenth, clamping to the range 0.5 to 2.5, refused applications and overlapping steps
 * driven by the fake's while_zooming hook. Other tests cover the commands that need the main
 * window, the reload escape hatch driven by the fake clock, exit, autostart and the shortcuts
 * window. The PDF tests cover saving, where the answer arrives only after the runtime runs its
 * ready jobs.
 */
#include <functional>

#include <gtest/gtest.h>

#include "commands.hpp"
#include "menu.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;
using commands::ZoomState;
using fake::FakeApp;
using fake::FakeWindow;

// The exact line written to the log when the hatch fires; tests compare whole log lines with it.
constexpr std::string_view HATCH_LINE =
    "[kv-desktop] Retry escape hatch: page-load did not fire within grace; revealing main window";

// The error text of a result, or "ok".
template <class T>
std::string outcome(const Result<T>& result) {
    // Lets failure texts be compared as plain strings; any success becomes "ok".
    return result ? "ok" : result.error().message;
}

struct Commands : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<FakeApp> app = test::app_in(dir.path());

    // Registers the zoom state before each test; ZoomWithoutState shows the behaviour without it.
    void SetUp() override { app->manage<ZoomState>(commands::INITIAL_ZOOM); }

    std::shared_ptr<FakeWindow> open(const std::string& label, bool visible = true) {
        platform::WindowConfig config;
        config.label = label;
        config.visible = visible;
        EXPECT_TRUE(app->build_window(std::move(config)));
        auto window = app->window(label);
        // Operations from building the window are cleared so each test's expected list holds only
        // its own calls.
        app->clear_operations();
        return window;
    }
    // main starts hidden, so the hatch tests can see it being shown.
    std::shared_ptr<FakeWindow> main() { return open("main", false); }
    std::vector<std::string> log() {
        // The log sits under data in the temporary directory, so every test starts with no log
        // lines.
        return test::read_lines(dir.path() / "data" / "kv-desktop.log");
    }
    std::size_t zoom_changes() {
        // Counts set_zoom calls on main, to tell a clamped step that is applied again from one
        // that is skipped.
        return std::ranges::count(app->operations(), std::string("main.set_zoom"));
    }
};

// ---- zoom ---------------------------------------------------------------------------------

TEST_F(Commands, ZoomingInStepsByATenthWithoutRoundingAndStopsAt2_5) {
    auto window = main();
    EXPECT_EQ(commands::kv_zoom_in(app), 1.1);
    // 1.1 + 0.1 in doubles is 1.2000000000000002; the step adds to the stored factor without
    // rounding it.
    EXPECT_EQ(commands::kv_zoom_in(app), 1.2000000000000002);
    for (int call = 3; call < 15; ++call) ASSERT_LT(*commands::kv_zoom_in(app), 2.5) << call;
    // The fifteenth sum is 2.5000000000000013, clamped.
    EXPECT_EQ(commands::kv_zoom_in(app), 2.5);
    for (int call = 16; call <= 18; ++call) {
        EXPECT_EQ(commands::kv_zoom_in(app), 2.5);
        // At the limit the clamped factor is still applied: calls 16 to 18 bring the set_zoom
        // count to 16, 17 and 18.
        EXPECT_EQ(zoom_changes(), static_cast<std::size_t>(call)) << "applied again";
        EXPECT_EQ(commands::current_zoom(app), 2.5);
    }
    EXPECT_EQ(window->zoom(), 2.5);
}

TEST_F(Commands, ZoomingOutReaches0_5000000000000001AndThen0_5) {
    auto window = main();
    // Each step subtracts 0.1 from the stored double. The step after 0.5000000000000001 lands near
    // 0.4 and is clamped to 0.5, where further steps stay.
    const double expected[] = {
        0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001, 0.5, 0.5, 0.5};
    for (double factor : expected) {
        EXPECT_EQ(commands::kv_zoom_out(app), factor);
        EXPECT_EQ(window->zoom(), factor);
        EXPECT_EQ(commands::current_zoom(app), factor);
    }
    // Every step, including the clamped ones, is applied exactly once.
    EXPECT_EQ(zoom_changes(), std::size(expected));
}

TEST_F(Commands, ResetAppliesActualSize) {
    auto window = main();
    ASSERT_EQ(commands::kv_zoom_in(app), 1.1);
    EXPECT_EQ(commands::kv_zoom_reset(app), 1.0);
    EXPECT_EQ(window->zoom(), 1.0);
    EXPECT_EQ(commands::current_zoom(app), 1.0);
    // After reset the next step starts from 1.0, so zooming out gives 0.9.
    EXPECT_EQ(commands::kv_zoom_out(app), 0.9);
}

TEST_F(Commands, ApplyZoomClampsBeforeApplyingAndStoring) {
    auto window = main();
    // Values below 0.5, negative ones included, and values above 2.5 are clamped; the bounds and
    // values inside pass unchanged.
    struct Case {
        double level, applied;
    } cases[] = {{0.1, 0.5}, {-3.0, 0.5}, {0.5, 0.5}, {1.7, 1.7}, {2.5, 2.5}, {2.6, 2.5}};
    for (auto c : cases) {
        EXPECT_EQ(commands::apply_zoom(app, c.level), c.applied) << c.level;
        EXPECT_EQ(window->zoom(), c.applied) << c.level;
        EXPECT_EQ(commands::current_zoom(app), c.applied) << c.level;
    }
}

TEST_F(Commands, ARefusedZoomKeepsTheStoredFactorForTheNextStep) {
    auto window = main();
    ASSERT_EQ(commands::kv_zoom_in(app), 1.1);
    window->fail_next("set_zoom", "zoom refused");
    // The window's error text becomes the command's error.
    EXPECT_EQ(outcome(commands::kv_zoom_in(app)), "zoom refused");
    EXPECT_EQ(commands::current_zoom(app), 1.1);
    EXPECT_EQ(window->zoom(), 1.1);
    // The refused 1.2000000000000002 was never kept, so the next step again starts from 1.1.
    EXPECT_EQ(commands::kv_zoom_in(app), 1.2000000000000002);
}

TEST_F(Commands, TwoZoomStepsAtOnceBothCount) {
    // Each step starts while the other is being applied: neither may start from a stale factor.
    main();
    struct Case {
        std::string_view name;
        std::function<void()> other;
        double other_factor;
    } cases[] = {
        {"page step", [&] { EXPECT_EQ(commands::kv_zoom_in(app), 1.2000000000000002); },
         1.2000000000000002},
        {"menu step", [&] { menu::handle_event(app, "kv_zoom_out"); }, 1.0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(commands::kv_zoom_reset(app), 1.0);
        auto window = app->window("main");
        // The hook runs the other step while the outer step's set_zoom is in progress.
        window->while_zooming = [&](double) { c.other(); };
        // The outer step still returns the factor it applied: 1.1, from 1.0.
        EXPECT_EQ(commands::kv_zoom_in(app), 1.1) << c.name;
        // The inner step started from the outer's stored 1.1, so the stored factor afterwards is
        // the inner's result (1.2000000000000002 or 1.0), not 1.1.
        EXPECT_EQ(commands::current_zoom(app), c.other_factor) << c.name;
        // The next step builds on the inner result; for the menu case 1.0 + 0.1 gives 1.1.
        EXPECT_EQ(commands::kv_zoom_in(app), c.other_factor + 0.1) << c.name;
    }
}

TEST_F(Commands, ARefusedStepGivesBackItsFactorOnlyWhenNoStepCameSince) {
    auto window = main();
    ASSERT_EQ(commands::kv_zoom_in(app), 1.1);
    // While the step to 1.2 is applied, a step out is stored from it and applied; then the
    // webview refuses the step to 1.2. The step out stays.
    const double stepped_out = 1.2000000000000002 - commands::ZOOM_STEP;
    // The step out is computed from 1.2000000000000002 in the same way the command does it, so the
    // test's expected value matches exactly.
    window->while_zooming = [&](double factor) {
        EXPECT_EQ(factor, 1.2000000000000002);
        EXPECT_EQ(commands::kv_zoom_out(app), stepped_out);
        window->fail_next("set_zoom", "zoom refused");
    };
    // The step out was stored after the step to 1.2, so the refusal keeps it rather than restoring
    // 1.1.
    EXPECT_EQ(outcome(commands::kv_zoom_in(app)), "zoom refused");
    EXPECT_EQ(commands::current_zoom(app), stepped_out);
    EXPECT_EQ(window->zoom(), stepped_out);
}

TEST(ZoomWithoutState, StartsFromActualSizeAndStoresNothing) {
    auto app = FakeApp::create();
    ASSERT_TRUE(app->build_window(platform::WindowConfig{.label = "main"}));
    // With no registered zoom state the factor reads as actual size.
    EXPECT_EQ(commands::current_zoom(app), 1.0);
    EXPECT_EQ(commands::kv_zoom_in(app), 1.1);
    EXPECT_EQ(app->window("main")->zoom(), 1.1);
    // Nothing was stored, so the second step again starts from 1.0 and gives 1.1.
    EXPECT_EQ(commands::kv_zoom_in(app), 1.1);
}

// ---- commands that need main --------------------------------------------------------------

TEST_F(Commands, EveryCommandThatNeedsMainFailsBeforeDoingAnythingWithoutIt) {
    open("splash");
    // With only the splash open, the stored factor is set to 1.7, so each case can show that a
    // failing command leaves it untouched.
    commands::step_zoom(app, [](double) { return 1.7; });
    struct Case {
        std::string_view name;
        std::function<std::string()> run;
    } cases[] = {
        {"kv_zoom_in", [&] { return outcome(commands::kv_zoom_in(app)); }},
        {"kv_zoom_out", [&] { return outcome(commands::kv_zoom_out(app)); }},
        {"kv_zoom_reset", [&] { return outcome(commands::kv_zoom_reset(app)); }},
        {"kv_print", [&] { return outcome(commands::kv_print(app)); }},
        {"kv_set_badge", [&] { return outcome(commands::kv_set_badge(app, 3)); }},
        {"kv_clear_cache", [&] { return outcome(commands::kv_clear_cache(app)); }},
        {"kv_reload_main", [&] { return outcome(commands::kv_reload_main(app)); }},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.run(), "main window not available") << c.name;
        // No window operation, no timer and no change of factor: the main-window check comes
        // before everything else.
        EXPECT_TRUE(app->operations().empty()) << c.name;
        EXPECT_EQ(app->clock().pending(), 0u) << c.name << " started a timer";
        EXPECT_EQ(commands::current_zoom(app), 1.7) << c.name;
    }
    EXPECT_EQ(outcome(commands::main_window(app)), "main window not available");
}

TEST_F(Commands, PrintAsksTheWebviewAndPassesItsErrorOn) {
    auto window = main();
    EXPECT_TRUE(commands::kv_print(app));
    window->fail_next("print", "printing is not possible");
    EXPECT_EQ(outcome(commands::kv_print(app)), "printing is not possible");
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.print", "main.print"}));
}

// What the fake saw last: the outer level is empty before the first change.
using Badge = std::optional<std::optional<std::int64_t>>;

TEST_F(Commands, BadgeTakesTheCountOrRemovesTheBadge) {
    auto window = main();
    EXPECT_TRUE(commands::kv_set_badge(app, 12));
    EXPECT_EQ(window->badge(), Badge(std::in_place, 12));
    EXPECT_TRUE(commands::kv_set_badge(app, std::nullopt));
    EXPECT_EQ(window->badge(), Badge(std::in_place, std::nullopt));
    window->fail_next("set_badge_count", "no dock");
    EXPECT_EQ(outcome(commands::kv_set_badge(app, 4)), "no dock");
    // A refused change leaves the previous state, which here is no badge.
    EXPECT_EQ(window->badge(), Badge(std::in_place, std::nullopt));
}

TEST_F(Commands, ClearCacheClearsThenReloadsIgnoringTheReload) {
    auto window = main();
    window->fail_next("eval", "page gone");
    // Clearing succeeded, so the command succeeds; the reload is sent through eval and its failure
    // is ignored.
    EXPECT_TRUE(commands::kv_clear_cache(app));
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.clear_all_browsing_data",
                                                           "main.eval:window.location.reload()"}));
}

TEST_F(Commands, ClearCacheWhoseClearingFailsDoesNotReload) {
    auto window = main();
    window->fail_next("clear_all_browsing_data", "storage busy");
    EXPECT_EQ(outcome(commands::kv_clear_cache(app)), "storage busy");
    // When clearing fails, the reload is never attempted.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"main.clear_all_browsing_data"});
}

// ---- reload and its escape hatch ----------------------------------------------------------

TEST_F(Commands, ReloadWhileTheSplashStaysUpRevealsMainAfterSixSeconds) {
    auto window = main();
    open("splash");
    EXPECT_TRUE(commands::kv_reload_main(app));
    // The reload is a script evaluated in main, and it also starts the six-second hatch timer
    // because the splash is open.
    EXPECT_EQ(window->scripts(), std::vector<std::string>{"window.location.reload()"});
    app->clear_operations();

    // At 5999 ms nothing has happened; the hatch fires at exactly 6000 ms.
    app->clock().advance(5999ms);
    EXPECT_TRUE(app->operations().empty());
    EXPECT_TRUE(log().empty());
    app->clock().advance(1ms);
    EXPECT_EQ(log(), std::vector<std::string>{std::string(HATCH_LINE)});
    // The hatch shows and focuses main, then closes the splash, and leaves no timer pending.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.set_focus", "splash.close"}));
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->focused());
    EXPECT_EQ(app->window("splash"), nullptr);
    EXPECT_EQ(app->clock().pending(), 0u);
}

TEST_F(Commands, TheHatchDoesNothingOnceTheSplashHasGone) {
    auto window = main();
    auto splash = open("splash");
    ASSERT_TRUE(commands::kv_reload_main(app));
    app->clock().advance(2s);
    ASSERT_TRUE(splash->close());
    app->clear_operations();
    // The splash was closed at 2 s, so at 6 s the hatch finds no splash and neither shows main nor
    // logs.
    app->clock().advance(4s);
    EXPECT_TRUE(app->operations().empty());
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(window->visible());
}

TEST_F(Commands, OfTwoHatchesOneSecondApartOnlyTheFirstActs) {
    main();
    open("splash");
    ASSERT_TRUE(commands::kv_reload_main(app));
    app->clock().advance(1s);
    ASSERT_TRUE(commands::kv_reload_main(app));
    app->clear_operations();
    // The reloads happen at 0 s and 1 s. At 6 s the first hatch fires and closes the splash, so at
    // 7 s the second finds it gone and adds nothing.
    app->clock().advance(5s);
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.set_focus", "splash.close"}));
    app->clock().advance(1s);
    EXPECT_EQ(app->operations().size(), 3u);
    EXPECT_EQ(log(), std::vector<std::string>{std::string(HATCH_LINE)});
}

TEST_F(Commands, TheHatchAttemptsEveryStepAndSkipsAMissingMain) {
    auto window = main();
    open("splash");
    ASSERT_TRUE(commands::kv_reload_main(app));
    window->fail_next("show", "cannot show");
    app->clear_operations();
    app->clock().advance(6s);
    // A failed show does not stop focusing main or closing the splash.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.set_focus", "splash.close"}));

    open("splash");
    ASSERT_TRUE(commands::kv_reload_main(app));
    ASSERT_TRUE(window->destroy());
    app->clear_operations();
    app->clock().advance(6s);
    // With main destroyed only the splash is closed, yet the hatch still logs, giving two lines in
    // all.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"splash.close"});
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(Commands, AReloadThatCannotBeEvaluatedStartsNoTimer) {
    auto window = main();
    open("splash");
    window->fail_next("eval", "script refused");
    EXPECT_EQ(outcome(commands::kv_reload_main(app)), "script refused");
    // A failing eval returns its error before any timer is started.
    EXPECT_EQ(app->clock().pending(), 0u);
}

// ---- exit, launch at login, shortcuts -----------------------------------------------------

TEST_F(Commands, ExitDestroysMainAndExitsWithZeroEvenWhenMainIsGone) {
    auto window = main();
    window->fail_next("destroy", "busy");
    commands::kv_request_exit(app);
    // A failed destroy is ignored and the exit with status 0 still follows.
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.destroy", "exit:0"}));
    ASSERT_TRUE(window->destroy());
    app->clear_operations();
    commands::kv_request_exit(app);
    // With main gone the destroy step is skipped and only the exit remains.
    EXPECT_EQ(app->operations(), std::vector<std::string>{"exit:0"});
    EXPECT_EQ(app->exit_status(), 0);
}

TEST_F(Commands, AutostartIsQueriedAndSwitchedThroughThePlugin) {
    EXPECT_EQ(commands::kv_get_autostart(app), false);
    EXPECT_TRUE(commands::kv_set_autostart(app, true));
    EXPECT_EQ(commands::kv_get_autostart(app), true);
    EXPECT_TRUE(commands::kv_set_autostart(app, false));
    EXPECT_EQ(commands::kv_get_autostart(app), false);
    // Each query asks the plugin again instead of remembering the last switch.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"autostart_is_enabled", "autostart_enable",
                                        "autostart_is_enabled", "autostart_disable",
                                        "autostart_is_enabled"}));
}

TEST_F(Commands, AutostartErrorsArePassedOn) {
    struct Case {
        std::string op;
        std::function<std::string()> run;
    } cases[] = {
        {"autostart_is_enabled", [&] { return outcome(commands::kv_get_autostart(app)); }},
        {"autostart_enable", [&] { return outcome(commands::kv_set_autostart(app, true)); }},
        {"autostart_disable", [&] { return outcome(commands::kv_set_autostart(app, false)); }},
    };
    for (auto& c : cases) {
        app->fail_next_app(c.op, "launch agent unavailable");
        EXPECT_EQ(c.run(), "launch agent unavailable") << c.op;
    }
    // Failed switches leave autostart disabled.
    EXPECT_FALSE(app->autostart_enabled);
}

TEST_F(Commands, OpenShortcutsOpensTheWindowOrPassesItsErrorOn) {
    EXPECT_TRUE(commands::kv_open_shortcuts(app));
    auto shortcuts = app->window("shortcuts");
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_TRUE(shortcuts->destroy());
    app->fail_build("shortcuts", "no display");
    // After the window is destroyed it is built again, and the build failure comes back as the
    // command's error.
    EXPECT_EQ(outcome(commands::kv_open_shortcuts(app)), "no display");
}

// ---- save as PDF --------------------------------------------------------------------------

struct SavePdf : Commands {
    // The out directory is created in SetUp so writes there succeed; tests point the dialog
    // elsewhere to provoke write errors.
    std::filesystem::path target = dir.path() / "out" / "chosen.pdf";
    void SetUp() override {
        Commands::SetUp();
        std::filesystem::create_directories(target.parent_path());
    }
    // Starts the command; its answer comes from a job on the runtime.
    void start_save(std::optional<Result<bool>>& answer, std::vector<std::uint8_t> data,
                    std::string name = "Invoice.pdf") {
        commands::kv_save_pdf(app, name, std::move(data), [&answer](Result<bool> saved) {
            // The callback must run at most once per save.
            EXPECT_FALSE(answer) << "answered twice";
            answer = std::move(saved);
        });
    }
    Result<bool> save(const std::vector<std::uint8_t>& data, std::string name = "Invoice.pdf") {
        std::optional<Result<bool>> answer;
        start_save(answer, data, std::move(name));
        // The answer comes from a job on the runtime, so it appears only once the ready jobs have
        // run.
        app->clock().run_ready();
        // A callback that never ran becomes an error text the tests can compare.
        if (!answer) return fail("no answer");
        return *answer;
    }
};

TEST_F(SavePdf, ACancelledDialogWritesNothing) {
    app->script_save_dialog(std::nullopt);
    // The name reaches the dialog as given, with no .pdf added.
    EXPECT_EQ(save({1, 2, 3}, "Report 2024"), false);
    EXPECT_TRUE(std::filesystem::is_empty(target.parent_path()));
    auto dialogs = app->save_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].suggested_name, "Report 2024");
    EXPECT_EQ(dialogs[0].filters,
              (std::vector<platform::FileFilter>{{"PDF", std::vector<std::string>{"pdf"}}}));
    // Saving works with no main window open at all.
    EXPECT_EQ(app->window("main"), nullptr) << "works without main";
}

TEST_F(SavePdf, WritesExactlyTheBytesAndReplacesWhatWasThere) {
    std::vector<std::uint8_t> large(10 * 1024 * 1024);
    // 10 MiB whose pattern varies per byte and per 256-byte block, so a shifted or dropped block
    // would not compare equal.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    std::vector<std::uint8_t> all_values(256);
    for (int i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(255 - i);
    // The empty buffer comes last, so the zero size checked after the loop shows that the earlier
    // files were replaced rather than appended to.
    for (const auto& data : {large, all_values, std::vector<std::uint8_t>{}}) {
        app->script_save_dialog(target);
        EXPECT_EQ(save(data), true);
        auto written = test::read_file(target);
        EXPECT_EQ(written.size(), data.size());
        EXPECT_TRUE(std::ranges::equal(written, data, {},
                                       [](char c) { return static_cast<std::uint8_t>(c); }));
    }
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST_F(SavePdf, AnOpenDialogHoldsNoWorkerAndTimersKeepFiring) {
    app->save_dialogs_stay_open = true;
    std::vector<std::optional<Result<bool>>> answers(4);
    for (auto& answer : answers) start_save(answer, {1, 2, 3});
    EXPECT_EQ(app->save_dialogs().size(), 4u);
    // While dialogs are open nothing is queued on the runtime, so the timer below can still fire.
    EXPECT_EQ(app->clock().pending(), 0u) << "nothing queued on the runtime while they are open";

    bool fired = false;
    app->runtime().schedule_at(app->clock().now() + 1s, [&fired] { fired = true; });
    app->clock().advance(1s);
    EXPECT_TRUE(fired);
    for (const auto& answer : answers) EXPECT_FALSE(answer) << "answered before the dialog closed";

    app->script_save_dialog(target);
    // Only the first dialog is expected to receive the scripted path; the other three close as
    // cancelled and answer false.
    app->close_save_dialogs();
    app->clock().run_ready();
    ASSERT_TRUE(answers[0] && answers[0]->has_value());
    EXPECT_TRUE(**answers[0]);
    EXPECT_EQ(test::read_file(target), std::string("\x01\x02\x03", 3));
    for (std::size_t i = 1; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i] && answers[i]->has_value()) << i;
        EXPECT_FALSE(**answers[i]) << "the rest were cancelled";
    }
}

TEST_F(SavePdf, DialogAndWriteErrorsArePassedOn) {
    app->fail_next_app("save_file_dialog", "not a local file");
    EXPECT_EQ(outcome(save({1})), "not a local file");

    app->script_save_dialog(dir.path() / "missing" / "x.pdf");
    // Write failures carry the system's error text, here for a missing parent directory and for a
    // directory as the target.
    EXPECT_EQ(outcome(save({1})), "No such file or directory");
    app->script_save_dialog(target.parent_path());
    EXPECT_EQ(outcome(save({1})), "Is a directory");
}

}  // namespace
}  // namespace kv
