/*
 * Reads a GInputStream to its end through chained asynchronous reads. read_body allocates one
 * Reading that holds the stream, the limit, the callback and the bytes gathered so far. read_next
 * hands ownership of that Reading to GLib as the callback's user data, and on_chunk takes it back.
 * Each on_chunk either appends the chunk and starts the next read, or ends by calling done with
 * the bytes, BodyTooLarge or the stream's error.
 */
#include "platform/gtk/body_reader.hpp"

#include <memory>
#include <utility>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

// Upper bound on each read; a read may return fewer bytes.
constexpr gsize chunk_size = 256 * 1024;

struct Reading {
    GObjectPtr<GInputStream> stream;
    std::size_t limit;
    std::function<void(BodyRead)> done;
    std::vector<std::uint8_t> bytes{};
};

void read_next(std::unique_ptr<Reading> reading);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    guarded([&] {
        // Owned again at once, so the Reading and its stream reference are freed on every path
        // that ends without reading on.
        std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GBytes) chunk =
            g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!chunk) return reading->done(std::unexpected(Error{error->message}));
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
        // A zero-length chunk marks the end of the stream.
        if (size == 0) return reading->done(std::move(reading->bytes));
        // Checked before appending, so the buffer never grows past limit; with limit 10 and 8
        // bytes held, a 3-byte chunk fails even if the stream would have ended next.
        if (reading->bytes.size() + size > reading->limit)
            return reading->done(std::unexpected(BodyTooLarge{reading->limit}));
        reading->bytes.insert(reading->bytes.end(), data, data + size);
        read_next(std::move(reading));
    });
}

void read_next(std::unique_ptr<Reading> reading) {
    // Fetched into a local first: argument evaluation order is unspecified, and
    // reading->stream.get() in the same call could run after release() has emptied the pointer.
    GInputStream* stream = reading->stream.get();
    g_input_stream_read_bytes_async(stream, chunk_size, G_PRIORITY_DEFAULT, nullptr, on_chunk,
                                    reading.release());
}

}  // namespace

void read_body(GObjectPtr<GInputStream> stream, std::size_t limit,
               std::function<void(BodyRead)> done) {
    // A null stream completes at once, synchronously, with no bytes.
    if (!stream) return done(std::vector<std::uint8_t>{});
    read_next(std::make_unique<Reading>(std::move(stream), limit, std::move(done)));
}

}  // namespace kv::platform::gtk
