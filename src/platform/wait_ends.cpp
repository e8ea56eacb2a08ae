#include "platform/wait_ends.hpp"

#include <utility>

namespace kv::platform {

WaitEnds::Id WaitEnds::add(std::function<void()> end) {
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            Id id = next_id_++;
            ends_.emplace(id, std::move(end));
            return id;
        }
    }
    if (end) end();
    return 0;
}

void WaitEnds::remove(Id id) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        auto found = ends_.find(id);
        if (found == ends_.end()) return;
        dropped = std::move(found->second);
        ends_.erase(found);
    }
    // Destroyed outside the lock: what it holds may answer a waiter as it goes.
}

void WaitEnds::end_all() {
    // One at a time, so that an end which removes another (a dialog destroyed with its parent)
    // is heeded.
    for (;;) {
        std::function<void()> end;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            if (ends_.empty()) return;
            end = std::move(ends_.begin()->second);
            ends_.erase(ends_.begin());
        }
        if (end) end();
    }
}

}  // namespace kv::platform
