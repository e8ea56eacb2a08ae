#include "platform/subscriptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::platform {
namespace {

constexpr std::string_view link = "deep-link://new-url";
constexpr std::string_view menu = "kv://menu";

TEST(PageSubscriptions, LastAsLongAsTheDocument) {
    // Steps: an event name subscribes to it, "commit" is a new document in the window.
    struct Case {
        std::vector<std::string_view> steps;
        bool link;
        bool menu;
    } cases[] = {
        {{}, false, false},
        {{link}, true, false},
        {{link, menu}, true, true},
        {{link, link}, true, false},
        {{link, "commit"}, false, false},
        {{link, link, "commit"}, false, false},
        {{link, menu, "commit", menu}, false, true},
        {{"commit", link}, true, false},
    };
    for (const auto& c : cases) {
        PageSubscriptions page;
        std::string trace;
        for (auto step : c.steps) {
            trace += std::string(step) + " ";
            if (step == "commit")
                page.new_document();
            else
                page.subscribe(std::string(step));
        }
        EXPECT_EQ(page.contains(link), c.link) << trace;
        EXPECT_EQ(page.contains(menu), c.menu) << trace;
        // Only the whole name subscribes.
        EXPECT_FALSE(page.contains("deep-link")) << trace;
        EXPECT_FALSE(page.contains("")) << trace;
    }
}

TEST(HeldEvents, TheFirstSubscriberReceivesEveryEventOfItsNameInOrderOnce) {
    HeldEvents held;
    held.hold(std::string(link), "first()");
    held.hold(std::string(menu), "other()");
    held.hold(std::string(link), "second()");
    EXPECT_EQ(held.release(link), "first();\nsecond();\n");
    EXPECT_EQ(held.release(link), std::nullopt);
    EXPECT_EQ(held.release(menu), "other();\n");
    EXPECT_EQ(held.release(menu), std::nullopt);
}

TEST(HeldEvents, ReleasesOnlyWhatWaitsForTheWholeName) {
    HeldEvents held;
    EXPECT_EQ(held.release(link), std::nullopt);
    held.hold(std::string(link), "first()");
    EXPECT_EQ(held.release("deep-link"), std::nullopt);
    EXPECT_EQ(held.release(menu), std::nullopt);
    EXPECT_EQ(held.release(link), "first();\n");
    // Held after a release, an event waits for the next subscriber on its own.
    held.hold(std::string(link), "later()");
    EXPECT_EQ(held.release(link), "later();\n");
}

TEST(HeldEvents, WhatWaitsAtShutDownReachesNoPage) {
    HeldEvents held;
    held.hold(std::string(link), "first()");
    held.hold(std::string(menu), "other()");
    held.clear();
    EXPECT_EQ(held.release(link), std::nullopt);
    EXPECT_EQ(held.release(menu), std::nullopt);
}

}  // namespace
}  // namespace kv::platform
