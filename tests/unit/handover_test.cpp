/*
 * Drives the splash-to-main hand-over of a fake app whose clock only moves when a test advances
 * it. Both windows are built at time zero. Main is revealed and the splash closed no earlier than
 * 600 ms after launch, and a finished page load claims that swap only once. Until the swap is
 * claimed, timed workers emit splash progress, reset the session at 20 s and surface an error at
 * 40 s. Network-online events reload main only before the hand-over.
 */
#include <gtest/gtest.h>

#include "session.hpp"
#include "splash_progress.hpp"
#include "test_support.hpp"
#include "windows.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;
using fake::FakeApp;
using platform::PageLoadKind;

// Base URL handed to windows::build. The tier-one reload goes to its login page, and the network
// monitor probes its host.
constexpr std::string_view BASE = "https://erp.example.com";
// Compared as exact text with each dumped payload, so every character of it must match the emitted
// error payload.
const std::string ERROR_JSON =
    R"({"message":"Can’t reach the app. Check your connection, or click Retry to reset and reload.","stage":"error"})";

struct Launch : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<FakeApp> app = test::app_in(dir.path());
    // The destructor body runs before the members are destroyed, so the app shuts down while the
    // temporary directory still exists.
    ~Launch() override { app->shut_down(); }
    std::filesystem::path session_file() const { return dir.path() / "local" / "last-session.txt"; }
    std::vector<std::string> log() {
        // The tests expect four lines in this log before any page-load or failsafe line, and index
        // past them.
        return test::read_lines(dir.path() / "data" / "kv-desktop.log");
    }

    void SetUp() override { ASSERT_TRUE(windows::build(app, BASE)); }

    void finish(const std::string& url) {
        app->window("main")->page_load(PageLoadKind::Finished, url);
    }
    // The lookup returns null once the splash has been closed.
    bool splash_open() { return app->window("splash") != nullptr; }
    bool main_revealed() {
        auto main = app->window("main");
        // Counts as revealed only when main is both shown and focused, which are the last two
        // steps of a swap.
        return main && main->visible() && main->focused();
    }

    // Advances in 100 ms steps, noting the time of every emission.
    struct Seen {
        double at;
        std::string event, payload;
    };
    // Counts from the emissions already present, so earlier ones are excluded. Each emission is
    // stamped with the clock at the end of its 100 ms step, so times come out in tenths of a
    // second: 75 s gives 750 steps. A total that is not a multiple of 100 ms is rounded up by the
    // loop test.
    std::vector<Seen> run_for(std::chrono::milliseconds total) {
        std::vector<Seen> seen;
        std::size_t known = app->emitted().size();
        for (auto t = 0ms; t < total; t += 100ms) {
            app->clock().advance(100ms);
            auto emitted = app->emitted();
            for (; known < emitted.size(); ++known)
                seen.push_back({elapsed(), emitted[known].event, emitted[known].payload.dump()});
        }
        return seen;
    }
    double elapsed() {
        // Seconds since the fake clock's epoch, which is the moment of launch.
        return std::chrono::duration<double>(app->clock().now().time_since_epoch()).count();
    }
};

// The swap is due 600 ms after launch, not 600 ms after the load. Finishing at 100 ms, the splash
// is still open at 599 ms and closes exactly at 600 ms.
TEST_F(Launch, APageFinishedAt100msSwapsAt600ms) {
    app->clock().advance(100ms);
    finish("https://erp.example.com/login");
    EXPECT_TRUE(splash_open());
    app->clock().advance(499ms);
    EXPECT_TRUE(splash_open());
    EXPECT_FALSE(main_revealed());
    app->clock().advance(1ms);
    EXPECT_FALSE(splash_open());
    EXPECT_TRUE(main_revealed());
}

// Once 600 ms have passed, the swap happens inside page_load itself. The unchanged pending count
// proves that no timer was scheduled, and the last three operations give the order: close splash,
// show main, focus main.
TEST_F(Launch, APageFinishedAfter600msSwapsInsideTheCallbackWithoutATask) {
    app->clock().advance(700ms);
    auto pending = app->clock().pending();
    finish("https://erp.example.com/login");
    EXPECT_FALSE(splash_open());
    EXPECT_TRUE(main_revealed());
    EXPECT_EQ(app->clock().pending(), pending);
    auto ops = app->operations();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(std::vector(ops.end() - 3, ops.end()),
              (std::vector<std::string>{"splash.close", "main.show", "main.set_focus"}));
}

// Each Finished load is logged and its URL saved to the session file, but only the first claims
// the swap, so close and show appear once.
TEST_F(Launch, EveryFinishedLoadIsLoggedAndSavedButClaimsOnce) {
    app->clock().advance(1s);
    app->window("main")->page_load(PageLoadKind::Started, "https://erp.example.com/login");
    finish("https://erp.example.com/login");
    finish("https://erp.example.com/dashboard");
    finish("https://erp.example.com/sales/7");
    EXPECT_EQ(test::read_file(session_file()), "https://erp.example.com/sales/7");
    auto ops = app->operations();
    EXPECT_EQ(std::ranges::count(ops, std::string("splash.close")), 1);
    EXPECT_EQ(std::ranges::count(ops, std::string("main.show")), 1);

    // A Started load gives one line, and every Finished load gives two, the swap line included,
    // even after the swap has already been claimed. Stderr carries the same lines as the log.
    std::vector<std::string> expected{
        "[kv-desktop] Page load event: Started, url: https://erp.example.com/login",
        "[kv-desktop] Page load event: Finished, url: https://erp.example.com/login",
        "[kv-desktop] Page load finished, swapping splash",
        "[kv-desktop] Page load event: Finished, url: https://erp.example.com/dashboard",
        "[kv-desktop] Page load finished, swapping splash",
        "[kv-desktop] Page load event: Finished, url: https://erp.example.com/sales/7",
        "[kv-desktop] Page load finished, swapping splash",
    };
    std::string stderr_lines;
    for (const auto& line : expected) stderr_lines += line + "\n";
    EXPECT_EQ(app->stderr_text(), stderr_lines);
    auto lines = log();
    ASSERT_EQ(lines.size(), 4 + expected.size());
    EXPECT_EQ(std::vector(lines.begin() + 4, lines.end()), expected);
}

TEST_F(Launch, TheLogShowsTheUrlAsTheParserWritesIt) {
    // The logged URL is the parsed form: scheme and host lowercased, the default port 443 dropped
    // and the space percent-encoded.
    app->window("main")->page_load(PageLoadKind::Started, "HTTPS://ERP.Example.com:443/a b");
    EXPECT_EQ(app->stderr_text(),
              "[kv-desktop] Page load event: Started, url: https://erp.example.com/a%20b\n");
}

// With no load at all, progress arrives at 0.4, 3, 6 and 10 s. Waiting-offline then repeats every
// 20 s (10, 30, 50, 70), and tier two's error lands at 40 s between them. Each tier writes one log
// line and nothing reaches stderr.
TEST_F(Launch, ANeverLoadingLaunchFollowsTheWholeSchedule) {
    auto seen = run_for(75s);
    std::vector<std::tuple<double, std::string>> expected{
        {0.4, R"({"stage":"connecting","message":"Connecting…"})"},
        {3, R"({"stage":"loading","message":"Still loading…"})"},
        {6, R"({"stage":"slow","message":"Slow response — hang tight."})"},
        {10, R"({"stage":"waiting_offline","message":"Waiting for connection…"})"},
        {30, R"({"stage":"waiting_offline","message":"Waiting for connection…"})"},
        {40, ERROR_JSON},
        {50, R"({"stage":"waiting_offline","message":"Waiting for connection…"})"},
        {70, R"({"stage":"waiting_offline","message":"Waiting for connection…"})"},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i].at, std::get<0>(expected[i]), 1e-9) << i;
        EXPECT_EQ(seen[i].event, "kv://splash-progress");
        EXPECT_EQ(seen[i].payload, std::get<1>(expected[i])) << i;
    }
    EXPECT_TRUE(splash_open());
    auto lines = log();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4],
              "[kv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main "
              "to default URL");
    EXPECT_EQ(lines[5],
              "[kv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing "
              "error on splash");
    EXPECT_TRUE(app->stderr_text().empty());
}

// Tier one fires at exactly 20 s. At 19.9 s the session file still exists. At 20 s it is deleted,
// main is shown with the splash left open, and main is sent to the login page by location.replace.
TEST_F(Launch, TierOneForgetsTheSessionAndRevealsMainOnTheLandingPage) {
    session::persist(app, "https://erp.example.com/dashboard");
    app->clock().advance(19900ms);
    EXPECT_TRUE(std::filesystem::exists(session_file()));
    EXPECT_FALSE(main_revealed());
    app->clock().advance(100ms);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_TRUE(main_revealed());
    EXPECT_TRUE(splash_open());
    EXPECT_EQ(app->window("main")->scripts(),
              std::vector<std::string>{"window.location.replace('https://erp.example.com/login')"});
}

// With main already destroyed, tier one still deletes the session file, and tier two's error is
// the last emission, at 40 s.
TEST_F(Launch, TierOneWithMainGoneStillClearsAndTierTwoFollows) {
    session::persist(app, "https://erp.example.com/dashboard");
    ASSERT_TRUE(app->window("main")->destroy());
    auto seen = run_for(41s);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().payload, ERROR_JSON);
    EXPECT_NEAR(seen.back().at, 40, 1e-9);
}

// After a claimed hand-over, every worker exits when it next wakes: nothing is emitted over 100 s,
// no task is left pending and the log gains only the load's two lines.
TEST_F(Launch, AClaimedHandOverEndsEveryWorkerAtItsNextWake) {
    app->clock().advance(1s);
    finish("https://erp.example.com/login");
    auto seen = run_for(100s);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(app->clock().pending(), 0u);
    EXPECT_EQ(log().size(), 4u + 2u);  // the load's two lines, no failsafe line
}

// A load finishing at 25 s, after tier one and before tier two, claims the hand-over, so nothing
// is emitted from 25 s to 55 s.
TEST_F(Launch, TheLoginPageOfTierOneFinishingBefore40sSkipsTierTwo) {
    app->clock().advance(25s);
    finish("https://erp.example.com/login");
    EXPECT_FALSE(splash_open());
    auto seen = run_for(30s);
    EXPECT_TRUE(seen.empty());
}

// Closing the splash stops the progress stages, yet tier two's error is still emitted once, and a
// later load still reveals main.
TEST_F(Launch, AClosedSplashEndsTheProgressButNotTheFailsafe) {
    app->clock().advance(1s);
    ASSERT_TRUE(app->window("splash")->close());
    auto seen = run_for(45s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, ERROR_JSON);
    finish("https://erp.example.com/login");
    EXPECT_TRUE(main_revealed());
}

// Only the online event adds a reload script, and only before the hand-over. After it, online
// events add nothing, whatever their payload.
TEST_F(Launch, NetworkOnlineReloadsMainOnlyBeforeTheHandOver) {
    ASSERT_TRUE(app->emit("kv://network-online", nullptr));
    ASSERT_TRUE(app->emit("kv://network-offline", nullptr));
    EXPECT_EQ(app->window("main")->scripts(), std::vector<std::string>{"window.location.reload()"});
    app->clock().advance(1s);
    finish("https://erp.example.com/login");
    ASSERT_TRUE(app->emit("kv://network-online", "anything"));
    EXPECT_EQ(app->window("main")->scripts().size(), 1u);
}

// Only the splash is built here, with no shown-at time recorded, so try_swap swaps at once. The
// second call sees the flag already set and records nothing, and no main window exists to show.
TEST(HandOverWithoutSplashShownAt, SwapsAtOnce) {
    test::TempDir dir;
    auto app = test::app_in(dir.path());
    auto swapped = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(windows::build_splash(app));
    windows::try_swap(app, swapped);
    EXPECT_TRUE(swapped->load());
    EXPECT_FALSE(app->window("splash"));
    windows::try_swap(app, swapped);
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"build:splash", "splash.close"}));
}

TEST(SplashProgress, JsonHasStageBeforeMessage) {
    // Entry 2 of the schedule is the slow stage. Its JSON text must give stage before message.
    EXPECT_EQ(splash_progress::to_json(splash_progress::STAGE_SCHEDULE[2].progress),
              R"({"stage":"slow","message":"Slow response — hang tight."})");
}

}  // namespace
}  // namespace kv
