#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kv
