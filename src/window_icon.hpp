// The default window icon, painted from compiled-in shapes.
#pragma once

#include "platform/context.hpp"

namespace kv::context {

// A 32 × 32 RGBA square in the product's blue with rounded corners and the white mark "KOVA".
platform::Image default_window_icon();

}  // namespace kv::context
