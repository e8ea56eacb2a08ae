#include "platform/panic.hpp"
#include "platform/runtime.hpp"

namespace kv::platform {

// An exception escaping a background task is a fault of the shell, not a value to pass on.
void Task::promise_type::unhandled_exception() noexcept {
    kv::panic("uncaught exception in a background task");
}

}  // namespace kv::platform
