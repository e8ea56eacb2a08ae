#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_state.hpp"

namespace kv {
namespace {

using platform::restorable_geometry;
using platform::ScreenRect;
using platform::WindowGeometry;
using platform::with_geometry;

const std::vector<ScreenRect> ONE_MONITOR{{0, 0, 1920, 1080}};
// A laptop panel with a larger monitor to its right, their tops not aligned.
const std::vector<ScreenRect> TWO_MONITORS{{0, 200, 1366, 768}, {1366, 0, 2560, 1440}};

std::string entry(const std::string& fields) {
    return R"({"main": {)" + fields + "}}";
}

TEST(WindowState, ASoundEntryIsRestoredAsWritten) {
    WindowGeometry kept{{100, 80, 1400, 900}, false};
    auto text = with_geometry("", "main", kept);
    EXPECT_EQ(restorable_geometry(text, "main", ONE_MONITOR), kept);
    WindowGeometry maximized{{-20, 5, 1280, 800}, true};
    EXPECT_EQ(restorable_geometry(with_geometry(text, "main", maximized), "main", ONE_MONITOR),
              maximized);
}

TEST(WindowState, WritingOneWindowKeepsTheOthersAndReplacesDamagedText) {
    WindowGeometry other{{10, 10, 300, 200}, false};
    WindowGeometry main{{50, 60, 1280, 800}, true};
    auto text = with_geometry(with_geometry("", "other", other), "main", main);
    EXPECT_EQ(restorable_geometry(text, "other", ONE_MONITOR), other);
    EXPECT_EQ(restorable_geometry(text, "main", ONE_MONITOR), main);
    auto repaired = with_geometry("{\"main\": [1, 2", "main", main);
    EXPECT_EQ(restorable_geometry(repaired, "main", ONE_MONITOR), main);
}

TEST(WindowState, APositionOnASecondMonitorIsRestored) {
    WindowGeometry right{{2000, 100, 1600, 1000}, false};
    EXPECT_EQ(restorable_geometry(with_geometry("", "main", right), "main", TWO_MONITORS), right);
}

struct Damaged {
    const char* why;
    std::string text;
    std::vector<ScreenRect> monitors = ONE_MONITOR;
};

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
    for (const auto& damaged : cases)
        EXPECT_EQ(restorable_geometry(damaged.text, "main", damaged.monitors), std::nullopt)
            << damaged.why;
}

TEST(WindowState, AWindowHalfOffTheScreenStillCounts) {
    // Enough of it is on the monitor to grab it by its title bar.
    WindowGeometry half{{1800, 1000, 1280, 800}, false};
    EXPECT_EQ(restorable_geometry(with_geometry("", "main", half), "main", ONE_MONITOR), half);
    WindowGeometry sliver{{1900, 1000, 1280, 800}, false};
    EXPECT_EQ(restorable_geometry(with_geometry("", "main", sliver), "main", ONE_MONITOR),
              std::nullopt);
}

}  // namespace
}  // namespace kv
