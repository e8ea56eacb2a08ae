#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "fake_platform/fake_platform.hpp"

namespace kv {
namespace {

// Counts the copies made of it; jobs carry payloads that must not be duplicated on the way.
struct CopyCounter {
    int* copies;
    explicit CopyCounter(int* counter) : copies(counter) {}
    CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
    CopyCounter(CopyCounter&&) = default;
};

TEST(FakeRuntime, HandsAQueuedJobOverWithoutCopyingIt) {
    fake::FakeRuntime runtime;
    int copies = 0;
    int ran = 0;
    CopyCounter counter(&copies);
    runtime.schedule_at(runtime.now() + std::chrono::milliseconds(5),
                        [counter = std::move(counter), &ran] { ++ran; });
    runtime.spawn([counter = CopyCounter(&copies), &ran] { ran += 10; });
    runtime.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(ran, 11);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(runtime.pending(), 0u);
}

// The main thread hands a burst of page calls over this way, for one wake-up of one worker.
TEST(SpawnEach, RunsEveryJobOnceInOrderHandingTheRestOnBeforeEachRuns) {
    fake::FakeRuntime runtime;
    platform::spawn_each(runtime, {});
    EXPECT_EQ(runtime.pending(), 0u);

    std::vector<std::pair<int, std::size_t>> ran;  // each job, and the spawns waiting meanwhile
    std::deque<std::function<void()>> jobs;
    for (int job = 1; job <= 3; ++job)
        jobs.push_back([&ran, &runtime, job] { ran.emplace_back(job, runtime.pending()); });
    platform::spawn_each(runtime, std::move(jobs));
    EXPECT_EQ(runtime.pending(), 1u);
    runtime.run_ready();
    // A job that took long would have held up none of those after it.
    EXPECT_EQ(ran, (std::vector<std::pair<int, std::size_t>>{{1, 1}, {2, 1}, {3, 0}}));
    EXPECT_EQ(runtime.pending(), 0u);
}

TEST(SpawnEach, JobsDroppedAtShutDownReleaseWhatTheyHold) {
    fake::FakeRuntime runtime;
    auto held = std::make_shared<int>(0);
    std::deque<std::function<void()>> jobs(3, [held] {});
    platform::spawn_each(runtime, std::move(jobs));
    EXPECT_EQ(held.use_count(), 4);
    runtime.drop_pending();
    EXPECT_EQ(held.use_count(), 1);
}

// Background tasks that hold `token` while they wait on the runtime, then note that they woke.
platform::Task sleeper(platform::Runtime& runtime, [[maybe_unused]] std::shared_ptr<int> token,
                       bool& woke) {
    co_await platform::sleep_for(runtime, std::chrono::hours(1));
    woke = true;
}
platform::Task prober(platform::Runtime& runtime, [[maybe_unused]] std::shared_ptr<int> token,
                      bool& woke) {
    (void)co_await platform::tcp_probe(runtime, "erp.example.com", 443, std::chrono::seconds(3));
    woke = true;
}

TEST(FakeRuntime, ATaskEndsWithWhatItHoldsWhetherItsWaitEndsOrIsDropped) {
    using Start = platform::Task (*)(platform::Runtime&, std::shared_ptr<int>, bool&);
    struct Case {
        const char* name;
        Start start;
        bool dropped;
    } cases[] = {
        {"sleep, woken", sleeper, false},
        {"sleep, dropped", sleeper, true},
        {"probe, woken", prober, false},
        {"probe, dropped", prober, true},
    };
    for (const auto& c : cases) {
        fake::FakeRuntime runtime;
        bool woke = false;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> held = token;
        c.start(runtime, std::move(token), woke);
        EXPECT_FALSE(held.expired()) << c.name;
        if (c.dropped)
            runtime.drop_pending();
        else
            runtime.advance(std::chrono::hours(2));
        EXPECT_EQ(woke, !c.dropped) << c.name;
        EXPECT_TRUE(held.expired()) << c.name;
        EXPECT_EQ(runtime.pending(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace kv
