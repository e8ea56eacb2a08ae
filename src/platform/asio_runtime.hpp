// The real runtime: a worker thread pool with steady timers and a bounded TCP probe.
#pragma once

#include <memory>

#include "platform/runtime.hpp"

namespace kv::platform {

std::unique_ptr<Runtime> make_asio_runtime(unsigned threads = 4);

}  // namespace kv::platform
