// The ways to end the waits that the main loop would only finish later: a dialog still open,
// an engine call still running. At shut-down every one still listed is ended, so that whoever
// waits for its answer is answered before the worker threads are joined.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace kv::platform {

class WaitEnds {
  public:
    using Id = std::uint64_t;

    // Lists `end`, which ends one wait and answers its waiter. Once end_all has run there is
    // nothing to wait for: `end` is called at once and the id is 0.
    Id add(std::function<void()> end);
    // The wait ended by itself: its end is dropped uncalled. Unknown ids are ignored.
    void remove(Id id);
    // Calls every listed end once, in the order listed, without holding the lock: an end may
    // remove others, which are then not called, or add one, which is ended at once.
    void end_all();

  private:
    mutable std::mutex mutex_;
    std::map<Id, std::function<void()>> ends_;
    Id next_id_ = 1;
    bool ended_ = false;
};

}  // namespace kv::platform
