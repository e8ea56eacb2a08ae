/*
 * Tests WaitEnds, a list of callbacks that end pending waits. add returns an id that remove uses
 * to drop an entry, and end_all runs each remaining entry once. A wait added after end_all runs at
 * once, and entries may add or remove entries while end_all is running.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wait_ends.hpp"

namespace kv {
namespace {

using platform::WaitEnds;

// Removing an unknown id is harmless. A second end_all runs nothing, so each callback fires at
// most once and in the order it was added.
TEST(WaitEnds, EndAllEndsEachListedWaitOnceAndSkipsTheRemovedOnes) {
    WaitEnds ends;
    std::vector<std::string> ended;
    ends.add([&] { ended.push_back("dialog"); });
    auto finished = ends.add([&] { ended.push_back("finished by itself"); });
    ends.add([&] { ended.push_back("engine call"); });
    ends.remove(finished);
    ends.remove(12345);
    ends.end_all();
    EXPECT_EQ(ended, (std::vector<std::string>{"dialog", "engine call"}));
    ends.end_all();
    EXPECT_EQ(ended.size(), 2u) << "ended twice";
}

// After shutdown, add runs the callback immediately and returns id 0.
TEST(WaitEnds, AWaitListedAfterTheShutDownIsEndedAtOnce) {
    WaitEnds ends;
    ends.end_all();
    bool ended = false;
    EXPECT_EQ(ends.add([&] { ended = true; }), 0u);
    EXPECT_TRUE(ended);
}

// first removes second before second runs, so second never fires. The wait that first adds during
// end_all is ended in the same pass.
TEST(WaitEnds, AnEndMayRemoveAndAddWaitsWhileAllAreEnded) {
    WaitEnds ends;
    std::vector<std::string> ended;
    WaitEnds::Id second = 0;
    // Ending the first destroys the second with it, whose destroy handler takes it off the list.
    auto first = ends.add([&] {
        ended.push_back("first");
        ends.remove(second);
        ends.add([&] { ended.push_back("added while ending"); });
    });
    second = ends.add([&] { ended.push_back("second"); });
    ASSERT_NE(first, second);
    ends.end_all();
    EXPECT_EQ(ended, (std::vector<std::string>{"first", "added while ending"}));
}

}  // namespace
}  // namespace kv
