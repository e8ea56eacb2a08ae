// The thread with an 8 MiB stack on which the application context is built.
#pragma once

#include <functional>
#include <string_view>

#include "assets.hpp"
#include "platform/context.hpp"

namespace kv::context {

// `kv::run` is the start routine itself, so the context thread's entry lives here.
namespace run {

// Builds the application context on a thread with an 8 MiB stack and waits for it. Does not
// return when the thread cannot be started or the builder panics: the process ends with 101.
platform::Context inner(assets::Table table);

// The thread part of `inner`, for any builder.
platform::Context on_context_thread(std::function<platform::Context()> builder);

// The one line written to standard error after a panic of the builder.
inline constexpr std::string_view BUILDER_PANICKED_LINE =
    "the generated context panicked during its creation\n";

}  // namespace run

}  // namespace kv::context
