#include <cstdlib>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "test_support.hpp"
#include "windows.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;

PanicInfo info_at(std::optional<std::string> message, std::source_location where) {
    return PanicInfo{std::move(message), where, "main"};
}

TEST(PanicLog, EntryIsOneLineOrTwoWithAMessage) {
    auto where = std::source_location::current();
    std::string location = "tests/unit/lib_test.cpp:" + std::to_string(where.line()) + ":" +
                           std::to_string(where.column());
    EXPECT_EQ(panic_log_entry(info_at(std::nullopt, where), 1700000000),
              "[epoch 1700000000] PANIC: panicked at " + location + "\n");
    EXPECT_EQ(panic_log_entry(info_at("it broke", where), 42),
              "[epoch 42] PANIC: panicked at " + location + ":\nit broke\n");
}

TEST(PanicLog, ClockBeforeTheEpochGivesZero) {
    using std::chrono::system_clock;
    EXPECT_EQ(epoch_seconds(system_clock::time_point(-90s)), 0u);
    EXPECT_EQ(epoch_seconds(system_clock::time_point(1500ms)), 1u);
    EXPECT_EQ(epoch_seconds(system_clock::time_point(1700000000s)), 1700000000u);
}

// Installs the panic log hook in front of a recording hook and hands back what it saw.
struct HookChain : ::testing::Test {
    std::vector<std::string> seen;
    PanicHook original = take_panic_hook();
    void SetUp() override {
        set_panic_hook([this](const PanicInfo& info) { seen.push_back(*info.message); });
        install_panic_hook();
    }
    void TearDown() override {
        set_panic_hook(original);
        unsetenv("TMPDIR");
    }
    void raise(const std::string& message) {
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
    std::shared_ptr<fake::FakeApp> app = test::app_in(dir.path());
};

TEST_F(Setup, BuildsTheWindowsThenStartsTheMonitor) {
    ASSERT_TRUE(setup_app(app));
    EXPECT_TRUE(app->window("splash") && app->window("main"));
    app->clock().run_ready();
    ASSERT_EQ(app->clock().probes().size(), 1u);
    EXPECT_EQ(app->clock().probes()[0].host, "erp.example.com");
}

TEST_F(Setup, AWindowFailureEndsSetupBeforeTheMonitor) {
    app->fail_build("main", "no webview");
    auto result = setup_app(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no webview");
    app->clock().advance(60s);
    EXPECT_TRUE(app->clock().probes().empty());
}

TEST_F(Setup, ASecondLaunchBringsMainToTheFront) {
    ASSERT_TRUE(setup_app(app));
    app->clear_operations();
    on_second_instance(app, {"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose"}, "/elsewhere");
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.set_focus"}));
}

}  // namespace
}  // namespace kv
