/*
 * Checks the two per-page records. PageSubscriptions keeps the event names the current document
 * subscribed to; new_document forgets them all, and contains matches only whole names. HeldEvents
 * queues scripts per event name. release returns a name's scripts in order, each followed by
 * ";\n", and removes them. clear drops every queued script.
 */
#include "platform/subscriptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::platform {
namespace {

constexpr std::string_view LINK = "deep-link://new-url";
constexpr std::string_view MENU = "kv://menu";

// Each case applies its steps to a fresh PageSubscriptions, then checks both names.
TEST(PageSubscriptions, LastAsLongAsTheDocument) {
    // Steps: an event name subscribes to it, "commit" is a new document in the window.
    struct Case {
        std::vector<std::string_view> steps;
        bool link;
        bool menu;
    } cases[] = {
        {{}, false, false},
        {{LINK}, true, false},
        {{LINK, MENU}, true, true},
        {{LINK, LINK}, true, false},
        {{LINK, "commit"}, false, false},
        {{LINK, LINK, "commit"}, false, false},
        {{LINK, MENU, "commit", MENU}, false, true},
        {{"commit", LINK}, true, false},
    };
    for (const auto& c : cases) {
        PageSubscriptions page;
        std::string trace;
        for (auto step : c.steps) {
            trace += std::string(step) + " ";
            // A "commit" step stands for a new document loading in the window, which drops every
            // earlier subscription.
            if (step == "commit")
                page.new_document();
            else
                page.subscribe(std::string(step));
        }
        EXPECT_EQ(page.contains(LINK), c.link) << trace;
        EXPECT_EQ(page.contains(MENU), c.menu) << trace;
        // Only the whole name subscribes.
        EXPECT_FALSE(page.contains("deep-link")) << trace;
        EXPECT_FALSE(page.contains("")) << trace;
    }
}

TEST(HeldEvents, TheFirstSubscriberReceivesEveryEventOfItsNameInOrderOnce) {
    HeldEvents held;
    held.hold(std::string(LINK), "first()");
    held.hold(std::string(MENU), "other()");
    held.hold(std::string(LINK), "second()");
    // Both LINK scripts come out in the order held, each ending in ";\n", while MENU's script
    // stays queued.
    EXPECT_EQ(held.release(LINK), "first();\nsecond();\n");
    // release empties the queue, so a second release for the name gives nothing.
    EXPECT_EQ(held.release(LINK), std::nullopt);
    EXPECT_EQ(held.release(MENU), "other();\n");
    EXPECT_EQ(held.release(MENU), std::nullopt);
}

TEST(HeldEvents, ReleasesOnlyWhatWaitsForTheWholeName) {
    HeldEvents held;
    EXPECT_EQ(held.release(LINK), std::nullopt);
    held.hold(std::string(LINK), "first()");
    EXPECT_EQ(held.release("deep-link"), std::nullopt);
    EXPECT_EQ(held.release(MENU), std::nullopt);
    EXPECT_EQ(held.release(LINK), "first();\n");
    // Held after a release, an event waits for the next subscriber on its own.
    held.hold(std::string(LINK), "later()");
    EXPECT_EQ(held.release(LINK), "later();\n");
}

TEST(HeldEvents, WhatWaitsAtShutDownReachesNoPage) {
    HeldEvents held;
    held.hold(std::string(LINK), "first()");
    held.hold(std::string(MENU), "other()");
    // clear empties every name's queue at once.
    held.clear();
    EXPECT_EQ(held.release(LINK), std::nullopt);
    EXPECT_EQ(held.release(MENU), std::nullopt);
}

}  // namespace
}  // namespace kv::platform
