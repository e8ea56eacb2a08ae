// Reading a request body without blocking the main loop, bounded in size.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <variant>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/result.hpp"

namespace kv::platform::gtk {

struct BodyTooLarge {
    std::size_t limit;
};

using BodyRead = std::expected<std::vector<std::uint8_t>, std::variant<BodyTooLarge, Error>>;

// Main thread. Reads `stream` to its end in the background; `done` gets every byte, or
// BodyTooLarge as soon as more than `limit` bytes have arrived, or the stream's error. A null
// stream reads as empty.
void read_body(GObjectPtr<GInputStream> stream, std::size_t limit,
               std::function<void(BodyRead)> done);

}  // namespace kv::platform::gtk
