// An answer that is given exactly once: the first call wins, later calls are ignored, and when
// every copy has gone without a call the fallback is given instead. So whoever waits for it is
// answered also when the code that owed the answer was dropped (a window closed under a
// dialog, a main loop that ended with work still queued).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace kv::platform {

template <class T>
class OneShot {
  public:
    // `sink` may be called on any thread: on the caller's, or on the one that drops the last
    // copy.
    OneShot(std::function<void(T)> sink, T fallback)
        : state_(std::make_shared<State>(std::move(sink), std::move(fallback))) {}

    void operator()(T value) const { state_->give(std::move(value)); }

  private:
    class State {
      public:
        State(std::function<void(T)> sink, T fallback)
            : sink_(std::move(sink)), fallback_(std::move(fallback)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() { give(std::move(fallback_)); }

        void give(T value) {
            std::function<void(T)> sink;
            {
                std::lock_guard lock(mutex_);
                sink = std::exchange(sink_, nullptr);
            }
            if (sink) sink(std::move(value));
        }

      private:
        std::mutex mutex_;
        std::function<void(T)> sink_;
        T fallback_;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kv::platform
