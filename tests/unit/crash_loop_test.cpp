/*
 * Checks the rule that decides whether the page reloads after its web process ends, and the log
 * line written for each end. The fixture moves a fake clock on and asks CrashLoop about an end at
 * the new time, so each call records an end and returns whether a reload is still allowed.
 */
#include <string>

#include <gtest/gtest.h>

#include "fake_platform/fake_platform.hpp"
#include "platform/crash_loop.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;
using platform::CrashLoop;
using platform::WebProcessEnd;

struct CrashLoopRule : ::testing::Test {
    fake::FakeRuntime clock;
    CrashLoop loop;
    // Waits add up, because each call moves the clock on from where the last one left it.
    bool end_after(platform::Duration wait) {
        clock.advance(wait);
        return loop.allows_reload(clock.now());
    }
};

// Ends at 0, 20 and 59 s make three within a minute, so the third is refused. At 60 s the first
// end drops out, but the ends at 20, 59 and 60 are again three.
TEST_F(CrashLoopRule, TwoEndsReloadAndTheThirdWithinAMinuteDoesNot) {
    EXPECT_TRUE(end_after(0s));
    EXPECT_TRUE(end_after(20s));
    EXPECT_FALSE(end_after(39s)) << "three ends within 59 s";
    EXPECT_FALSE(end_after(1s)) << "still three within the minute before";
}

// Ends fall at 0, 30, 60 and 70 s. At 70 the ends at 30, 60 and 70 make three. At 131 only that
// end is within the minute, and at 132 there are two.
TEST_F(CrashLoopRule, EndsOlderThanAMinuteNoLongerCount) {
    EXPECT_TRUE(end_after(0s));
    EXPECT_TRUE(end_after(30s));
    // The first end is now exactly 60 s old: it has left the span.
    EXPECT_TRUE(end_after(30s));
    EXPECT_FALSE(end_after(10s));
    // Long after the last of them, reloading comes back.
    EXPECT_TRUE(end_after(61s));
    EXPECT_TRUE(end_after(1s));
}

// One end every 31 s leaves at most two ends in any minute. For example, at 93 s only the ends at
// 62 and 93 count.
TEST_F(CrashLoopRule, EndsSpreadOutNeverStopTheReloading) {
    for (int end = 0; end < 10; ++end) EXPECT_TRUE(end_after(31s)) << end;
}

// The line uses "call" for a count of 1 and "no page" for an empty URL. When there is no reload,
// it explains the limit and the error page with Retry.
TEST(WebProcessEndLine, NamesWindowReasonPageCallsAndWhatHappens) {
    struct Case {
        WebProcessEnd why;
        std::string url;
        std::size_t calls;
        bool reloading;
        std::string line;
    } cases[] = {
        {WebProcessEnd::Crashed, "http://localhost:8000/commands", 0, true,
         "[kv-desktop] Web process of window main crashed at http://localhost:8000/commands; "
         "0 pending page calls answered; reloading the page"},
        {WebProcessEnd::OutOfMemory, "http://localhost:8000/x", 1, true,
         "[kv-desktop] Web process of window main exceeded its memory limit at "
         "http://localhost:8000/x; 1 pending page call answered; reloading the page"},
        {WebProcessEnd::EndedByShell, "", 2, false,
         "[kv-desktop] Web process of window main was ended by the shell at no page; 2 pending "
         "page calls answered; it ended 3 times within 60 s, so the page is not reloaded: "
         "showing an error page with Retry"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::web_process_end_line("main", c.why, c.url, c.calls, c.reloading),
                  c.line);
}

}  // namespace
}  // namespace kv
