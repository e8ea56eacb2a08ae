// The async runtime: worker tasks, timers on a monotonic clock, and a bounded TCP probe.
// Background tasks are coroutines of type Task that wait only on this runtime's timers.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kv::platform {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

class Runtime {
  public:
    virtual ~Runtime() = default;
    // Runs the job soon on a worker thread, detached from the caller.
    virtual void spawn(std::function<void()> job) = 0;
    // Runs the job on a worker thread once the clock has reached `when` (at once when past).
    virtual void schedule_at(Instant when, std::function<void()> job) = 0;
    virtual Instant now() const = 0;
    // Resolves `host` and connects to `port`, bounded as a whole by `timeout`; sends nothing and
    // closes at once. Calls done(true) only when the connection was established in time.
    virtual void tcp_probe(std::string host, std::uint16_t port, Duration timeout,
                           std::function<void(bool)> done) = 0;
};

// Runs every job on the runtime's workers, for the price of one spawn to the caller: waking a
// worker costs the waking thread some 10 µs, which a thread that hands over many jobs at once
// (the main thread in a burst of page calls) cannot spare for each. The worker that takes the
// jobs hands the rest on before it runs the first, so that a slow job holds up no other.
inline void spawn_each(Runtime& runtime, std::deque<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    runtime.spawn([&runtime, jobs = std::move(jobs)]() mutable {
        auto first = std::move(jobs.front());
        jobs.pop_front();
        spawn_each(runtime, std::move(jobs));
        first();
    });
}

// A detached coroutine: runs on the calling thread until its first wait, then on the runtime.
struct Task {
    struct promise_type {
        Task get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
};

// Resumes a suspended coroutine, once. When every copy has gone unused (a runtime that shut
// down with the wait still pending) the coroutine is destroyed instead, so that what its frame
// holds, the application above all, is released with it.
class Resumption {
  public:
    explicit Resumption(std::coroutine_handle<> handle) : state_(std::make_shared<State>(handle)) {}
    void operator()() const { state_->resume(); }

  private:
    struct State {
        explicit State(std::coroutine_handle<> handle) : handle(handle) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (handle) handle.destroy();
        }
        void resume() {
            if (auto suspended = std::exchange(handle, nullptr)) suspended.resume();
        }
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> state_;
};

struct SleepUntil {
    Runtime& runtime;
    Instant when;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        runtime.schedule_at(when, Resumption(handle));
    }
    void await_resume() const noexcept {}
};

inline SleepUntil sleep_until(Runtime& runtime, Instant when) {
    return {runtime, when};
}
inline SleepUntil sleep_for(Runtime& runtime, Duration duration) {
    return {runtime, runtime.now() + duration};
}

struct TcpProbe {
    Runtime& runtime;
    std::string host;
    std::uint16_t port;
    Duration timeout;
    bool online = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        runtime.tcp_probe(host, port, timeout, [this, resume = Resumption(handle)](bool ok) {
            online = ok;
            resume();
        });
    }
    bool await_resume() const noexcept { return online; }
};

inline TcpProbe tcp_probe(Runtime& runtime, std::string host, std::uint16_t port,
                          Duration timeout) {
    return {runtime, std::move(host), port, timeout};
}

}  // namespace kv::platform
