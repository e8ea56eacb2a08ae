/*
 * Tests `OneShot<T>`, a copyable callable that gives its sink exactly one value. The first call on
 * any copy wins, and later calls are ignored. If the last copy is destroyed without a call, the
 * fallback is given instead, on the destroying thread. `Answers` records each value the sink
 * receives.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/one_shot.hpp"

namespace kv {
namespace {

using platform::OneShot;

struct Answers {
    std::vector<std::string> given;
    // The fallback defaults to "dropped", so an unanswered channel shows up in `given`.
    OneShot<std::string> channel(std::string fallback = "dropped") {
        return OneShot<std::string>([this](std::string value) { given.push_back(value); },
                                    std::move(fallback));
    }
};

TEST(OneShot, TheFirstAnswerWinsAndTheFallbackIsNotGivenAfterIt) {
    Answers answers;
    {
        auto done = answers.channel();
        // The copy shares state with `done`, so "second" and "third" are ignored after "first".
        auto copy = done;
        copy("first");
        done("second");
        copy("third");
    }
    EXPECT_EQ(answers.given, std::vector<std::string>{"first"});
}

TEST(OneShot, TheFallbackIsGivenOnceTheLastCopyGoesUnanswered) {
    Answers answers;
    std::optional<OneShot<std::string>> kept;
    {
        auto done = answers.channel("cancelled");
        kept = done;
    }
    // The fallback waits until the last copy is gone, not just the first.
    EXPECT_TRUE(answers.given.empty()) << "a copy is still held";
    kept.reset();
    EXPECT_EQ(answers.given, std::vector<std::string>{"cancelled"});
}

TEST(OneShot, AMovedFromCopyDoesNotCountAsDropped) {
    Answers answers;
    auto done = answers.channel();
    auto moved = std::move(done);
    { auto gone = std::move(moved); }
    // Moved-from holders are not counted as drops, so "dropped" arrives exactly once, when the
    // final holder is destroyed.
    EXPECT_EQ(answers.given, std::vector<std::string>{"dropped"});
}

TEST(OneShot, TheSinkRunsOnTheThreadThatDropsTheLastCopy) {
    std::thread::id answered_on;
    std::thread::id dropped_on;
    auto done = std::make_unique<OneShot<int>>(
        [&answered_on](int) { answered_on = std::this_thread::get_id(); }, 0);
    std::thread other([&] {
        dropped_on = std::this_thread::get_id();
        done.reset();
    });
    other.join();
    // The sink runs synchronously inside the destructor, on the thread that dropped the last copy.
    EXPECT_EQ(answered_on, dropped_on);
}

TEST(OneShot, RacingAnswersFromManyThreadsGiveExactlyOne) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> calls{0};
        std::atomic<int> winner{-1};
        {
            OneShot<int> done(
                [&](int value) {
                    calls.fetch_add(1);
                    winner = value;
                },
                -2);
            std::vector<std::thread> threads;
            // Each thread captures its own copy, so eight copies race to answer, and the last one
            // is dropped on whichever thread finishes last.
            for (int i = 0; i < 8; ++i) threads.emplace_back([done, i] { done(i); });
            for (auto& thread : threads) thread.join();
        }
        ASSERT_EQ(calls.load(), 1) << "round " << round;
        // Exactly one call is made, and the fallback -2 is never given alongside or after a real
        // answer; fifty rounds vary the interleavings.
        EXPECT_GE(winner.load(), 0) << "the fallback won over real answers";
    }
}

}  // namespace
}  // namespace kv
