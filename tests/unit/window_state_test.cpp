/*
 * Tests the window-state file. read_window_states builds WindowStates from a byte source read in
 * chunks. restorable_geometry returns one window's saved geometry only when the entry is well
 * formed and enough of it lies on a known monitor. with_geometry returns the whole file text with
 * one window's entry replaced. Most tests go round trip: write with with_geometry, read back
 * through states, then restore against a monitor list. The Damaged cases must all yield no
 * geometry, and the Found cases fix which members survive a rewrite.
 */
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/window_state.hpp"

namespace kv {
namespace {

using platform::restorable_geometry;
using platform::ScreenRect;
using platform::WindowGeometry;
using platform::WindowStates;
using platform::with_geometry;

// Rectangles are x, y, width, height. The second monitor of TWO_MONITORS starts at x 1366, right
// where the 1366-wide panel ends.
const std::vector<ScreenRect> ONE_MONITOR{{0, 0, 1920, 1080}};
// A laptop panel with a larger monitor to its right, their tops not aligned.
const std::vector<ScreenRect> TWO_MONITORS{{0, 200, 1366, 768}, {1366, 0, 2560, 1440}};

// The file's windows as the shell reads them, from a source that hands out a few bytes at a time.
WindowStates states(std::string_view text, const platform::payload::Limits& limits = {}) {
    // The callback is mutable so it can advance its own copy of the view. Each call copies at most
    // 4096 bytes, and once the text is used up it returns 0. A 10000-byte text with a large enough
    // buffer gives 4096, 4096, 1808, then 0.
    return platform::read_window_states(
        [text](std::span<char> into) mutable -> std::expected<std::size_t, std::string> {
            std::size_t count = std::min({into.size(), text.size(), std::size_t{4096}});
            std::copy_n(text.data(), count, into.data());
            text.remove_prefix(count);
            return count;
        },
        limits);
}

// Wraps the given members as the object of the "main" entry.
std::string entry(const std::string& fields) {
    return R"({"main": {)" + fields + "}}";
}

// The maximized flag is kept. x of -20 still restores, because most of the window remains on the
// monitor.
TEST(WindowState, ASoundEntryIsRestoredAsWritten) {
    WindowGeometry kept{{100, 80, 1400, 900}, false};
    auto text = with_geometry(states(""), "main", kept);
    EXPECT_EQ(restorable_geometry(states(text), "main", ONE_MONITOR), kept);
    WindowGeometry maximized{{-20, 5, 1280, 800}, true};
    EXPECT_EQ(restorable_geometry(states(with_geometry(states(text), "main", maximized)), "main",
                                  ONE_MONITOR),
              maximized);
}

// The shell writes two-space indentation, alphabetical keys and a final newline. Rewriting the
// same geometry must reproduce the file byte for byte.
TEST(WindowState, AFileAsTheShellWritesItIsReadAndWrittenTheSame) {
    const std::string file = R"({
  "main": {
    "height": 900,
    "maximized": false,
    "width": 1400,
    "x": 200,
    "y": 120
  }
}
)";
    WindowGeometry main{{200, 120, 1400, 900}, false};
    EXPECT_EQ(restorable_geometry(states(file), "main", ONE_MONITOR), main);
    EXPECT_EQ(with_geometry(states(file), "main", main), file);
}

// Writing main leaves the other entry intact. Text that is not valid JSON is replaced by a fresh
// file holding only the window being written.
TEST(WindowState, WritingOneWindowKeepsTheOthersAndReplacesDamagedText) {
    WindowGeometry other{{10, 10, 300, 200}, false};
    WindowGeometry main{{50, 60, 1280, 800}, true};
    auto text = with_geometry(states(with_geometry(states(""), "other", other)), "main", main);
    EXPECT_EQ(restorable_geometry(states(text), "other", ONE_MONITOR), other);
    EXPECT_EQ(restorable_geometry(states(text), "main", ONE_MONITOR), main);
    auto repaired = with_geometry(states("{\"main\": [1, 2"), "main", main);
    EXPECT_EQ(restorable_geometry(states(repaired), "main", ONE_MONITOR), main);
}

// x 2000 lies on the second monitor, which spans 1366 to 3926, so the geometry is restored
// unchanged.
TEST(WindowState, APositionOnASecondMonitorIsRestored) {
    WindowGeometry right{{2000, 100, 1600, 1000}, false};
    EXPECT_EQ(
        restorable_geometry(states(with_geometry(states(""), "main", right)), "main", TWO_MONITORS),
        right);
}

// Uses one monitor unless a case gives another list. An empty list means no monitor is known.
struct Damaged {
    const char* why;
    std::string text;
    std::vector<ScreenRect> monitors = ONE_MONITOR;
};

// Every case must yield nullopt. Some worked figures on the 1920x1080 monitor: x 5000 lies past
// its right edge; y 1075 leaves 5 rows on screen; x -1250 leaves 30 columns; y -790 leaves 10
// rows. In the gap case, the window spans y 0 to 190 above the laptop panel, which starts at y
// 200, and x 100 to 1100, left of the larger monitor.
TEST(WindowState, DamagedOrHostileFilesAreIgnored) {
    const std::string sound = R"("x": 100, "y": 80, "width": 1280, "height": 800, )";
    const std::vector<Damaged> cases{
        {"empty file", ""},
        {"garbage", "\x7f\x45\x4c\x46\x02\x01\x01 not json at all"},
        {"truncated", R"({"main": {"x": 100, "y": 80, "wid)"},
        {"top level array", R"([{"x": 1}])"},
        {"top level string", R"("main")"},
        {"no entry for the window",
         R"({"splash": {"x": 1, "y": 1, "width": 5, "height": 5, "maximized": false}})"},
        {"entry is a number", R"({"main": 7})"},
        {"entry is null", R"({"main": null})"},
        {"field missing", entry(R"("x": 100, "y": 80, "width": 1280, "maximized": false)")},
        {"maximized missing", entry(R"("x": 100, "y": 80, "width": 1280, "height": 800)")},
        {"maximized a string", entry(sound + R"("maximized": "false")")},
        {"maximized a number", entry(sound + R"("maximized": 0)")},
        {"width a string",
         entry(R"("x": 100, "y": 80, "width": "1280", "height": 800, "maximized": false)")},
        {"width a fraction",
         entry(R"("x": 100, "y": 80, "width": 1280.5, "height": 800, "maximized": false)")},
        {"width a boolean",
         entry(R"("x": 100, "y": 80, "width": true, "height": 800, "maximized": false)")},
        {"height null",
         entry(R"("x": 100, "y": 80, "width": 1280, "height": null, "maximized": false)")},
        {"x an array",
         entry(R"("x": [100], "y": 80, "width": 1280, "height": 800, "maximized": false)")},
        {"negative width",
         entry(R"("x": 100, "y": 80, "width": -1280, "height": 800, "maximized": false)")},
        {"zero height",
         entry(R"("x": 100, "y": 80, "width": 1280, "height": 0, "maximized": false)")},
        {"huge width",
         entry(
             R"("x": 100, "y": 80, "width": 99999999999999999999, "height": 800, "maximized": false)")},
        {"width beyond 64 bits",
         entry(
             R"("x": 0, "y": 0, "width": 18446744073709551615, "height": 800, "maximized": false)")},
        {"width larger than the screens",
         entry(R"("x": 0, "y": 0, "width": 30000, "height": 800, "maximized": false)")},
        {"infinite height",
         entry(R"("x": 100, "y": 80, "width": 1280, "height": 1e999, "maximized": false)")},
        {"huge x",
         entry(R"("x": 4294967296, "y": 80, "width": 1280, "height": 800, "maximized": false)")},
        {"most negative y",
         entry(
             R"("x": 100, "y": -9223372036854775808, "width": 1280, "height": 800, "maximized": false)")},
        {"right of every monitor",
         entry(R"("x": 5000, "y": 80, "width": 1280, "height": 800, "maximized": false)")},
        {"below every monitor",
         entry(R"("x": 100, "y": 1075, "width": 1280, "height": 800, "maximized": false)")},
        {"left of every monitor",
         entry(R"("x": -1250, "y": 80, "width": 1280, "height": 800, "maximized": false)")},
        {"above every monitor",
         entry(R"("x": 100, "y": -790, "width": 1280, "height": 800, "maximized": false)")},
        {"in the gap above the laptop panel",
         entry(R"("x": 100, "y": 0, "width": 1000, "height": 190, "maximized": false)"),
         TWO_MONITORS},
        {"no monitor known", entry(sound + R"("maximized": false)"), {}},
    };
    // Each case names its reason, so a failure shows which kind of damage was accepted.
    for (const auto& damaged : cases)
        EXPECT_EQ(restorable_geometry(states(damaged.text), "main", damaged.monitors), std::nullopt)
            << damaged.why;
}

// `depth` arrays, one inside the other.
std::string nested(int depth) {
    // nested(3) gives "[[[]]]".
    return std::string(depth, '[') + std::string(depth, ']');
}

// Pairs a file with what main restores from it and with the file expected after splash is written.
struct Found {
    const char* why;
    std::string text;
    std::optional<WindowGeometry> main;  // what main gets back from it
    std::string written;                 // the file once `splash` has been written to it
    platform::payload::Limits limits{};  // the reader's
};

// Members unknown to the shell are read past but not written back. Nesting 200 deep is tolerated,
// but within a known member it drops only that member. Nesting 300 deep, or a file over the
// reader's value limit, discards the file, leaving only splash. Members of the wrong type or out
// of range are dropped, while the sound ones stay.
TEST(WindowState, OnlyTheFieldsTheShellStoresAreReadAndWrittenBack) {
    const std::string sound =
        R"("x": 100, "y": 80, "width": 1280, "height": 800, "maximized": false)";
    const WindowGeometry restored{{100, 80, 1280, 800}, false};
    const WindowGeometry splash{{680, 360, 560, 360}, false};
    const std::string splash_json =
        R"("splash": {"x": 680, "y": 360, "width": 560, "height": 360, "maximized": false})";
    const std::string kept = "{\"main\": {" + sound + "}, " + splash_json + "}";
    const std::string only_splash = "{" + splash_json + "}";
    // Beyond the limit of the values read, as a file far larger is beyond the default one.
    const std::string oversized =
        entry(sound + R"(, "notes": ")" + std::string(64 * 1024, 'x') + "\"");
    const std::vector<Found> cases{
        {"deep nesting in an unknown member", entry(sound + R"(, "notes": )" + nested(200)),
         restored, kept},
        {"deep nesting in a known member",
         entry(R"("x": )" + nested(200) +
               R"(, "y": 80, "width": 1280, "height": 800, "maximized": false)"),
         std::nullopt,
         R"({"main": {"y": 80, "width": 1280, "height": 800, "maximized": false}, )" + splash_json +
             "}"},
        {"deep nesting in another window's entry",
         "{\"main\": {" + sound + R"(}, "about": {"x": 5, "history": )" + nested(200) + "}}",
         restored, (R"({"main": {)" + sound + R"(}, "about": {"x": 5}, )" + splash_json + "}")},
        {"nesting beyond the bound in an unknown member",
         entry(sound + R"(, "notes": )" + nested(300)), std::nullopt, only_splash},
        {"nesting beyond the bound in a known member",
         entry(R"("x": )" + nested(300) + R"(, "y": 80, "width": 1280, "height": 800)"),
         std::nullopt, only_splash},
        {"an oversized file", oversized, std::nullopt, only_splash, {.values = 16 * 1024}},
        {"unknown members",
         R"({"version": 3, "theme": "dark", "main": {)" + sound +
             R"(, "opacity": 0.5, "title": "Kovarune", "tabs": [1, 2, 3]}})",
         restored, kept},
        {"wrong types",
         entry(R"("x": "100", "y": 80, "width": 1280.5, "height": 800, "maximized": 1)"),
         std::nullopt, (R"({"main": {"y": 80, "height": 800}, )" + splash_json + "}")},
        {"integers beyond what a window's field holds",
         entry(R"("x": 4294967296, "y": -9223372036854775808, "width": 1280, "height": 800,)"
               R"( "maximized": false)"),
         std::nullopt,
         (R"({"main": {"width": 1280, "height": 800, "maximized": false}, )" + splash_json + "}")},
        {"entries that are no objects",
         R"({"about": [1, 2], "help": null, "shortcuts": {"tabs": 3}, "main": {)" + sound + "}}",
         restored, kept},
    };
    // Written files are compared as parsed JSON, so layout does not matter. Invalid output parses
    // to a discarded value that equals nothing. The 512-byte bound confirms that none of the large
    // discarded content is carried into the rewrite.
    for (const auto& found : cases) {
        auto read = states(found.text, found.limits);
        EXPECT_EQ(restorable_geometry(read, "main", ONE_MONITOR), found.main) << found.why;
        auto written = with_geometry(read, "splash", splash);
        EXPECT_LT(written.size(), 512u) << found.why;
        EXPECT_EQ(nlohmann::json::parse(written, nullptr, false),
                  nlohmann::json::parse(found.written))
            << found.why << ": " << written.substr(0, 300);
        // The rewrite must restore splash and must leave main's outcome just as it was before
        // splash was written.
        EXPECT_EQ(restorable_geometry(states(written), "splash", ONE_MONITOR), splash) << found.why;
        EXPECT_EQ(restorable_geometry(states(written), "main", ONE_MONITOR), found.main)
            << found.why;
    }
}

// On 1920x1080, the first window keeps 120 by 80 pixels on screen and is restored. The second
// keeps only 20 by 80 and is not.
TEST(WindowState, AWindowHalfOffTheScreenStillCounts) {
    // Enough of it is on the monitor to grab it by its title bar.
    WindowGeometry half{{1800, 1000, 1280, 800}, false};
    EXPECT_EQ(
        restorable_geometry(states(with_geometry(states(""), "main", half)), "main", ONE_MONITOR),
        half);
    WindowGeometry sliver{{1900, 1000, 1280, 800}, false};
    EXPECT_EQ(
        restorable_geometry(states(with_geometry(states(""), "main", sliver)), "main", ONE_MONITOR),
        std::nullopt);
}

}  // namespace
}  // namespace kv
