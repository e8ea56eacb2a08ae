// The application context: the configuration the shell is built with, its package information,
// the default window icon, the embedded pages and the permission authority, assembled once at
// start (on the thread of context_thread.hpp).
#pragma once

#include "assets.hpp"
#include "platform/context.hpp"

namespace kv::context {

// The builder: a fixed sequence of construction steps. Panics when one of them fails.
platform::Context build(assets::Table table);

}  // namespace kv::context
