/*
 * Serves the program's embedded pages from a static table of brotli-compressed files, along with
 * their content-security hashes. A lookup finds the entry by exact key and decodes the whole
 * stream into a new buffer. The page hashes are the table's global hashes followed by the page's
 * own list, when it has one.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace kv::assets {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
    // The decoder is held by a unique_ptr, so it is destroyed on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 16 * 1024> chunk;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    for (;;) {
        // Each pass offers 16 KiB of output. Whatever was produced, from chunk.data() up to
        // next_out, is appended before the result is examined.
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                    &available_out, &next_out, nullptr);
        out.insert(out.end(), chunk.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes left over after the end of the stream make the whole input invalid.
            if (available_in != 0) return std::nullopt;
            return out;
        }
        // Anything but a full output buffer is a malformed or truncated stream.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> Provider::get(std::string_view key) const {
    // The search is linear, and the first entry with a matching key wins.
    auto found = std::ranges::find(table_.assets, key, &Entry::key);
    if (found == table_.assets.end()) return std::nullopt;
    // A stored stream that fails to decode gives nothing, the same as a missing key.
    return decompress(found->stored);
}

std::vector<platform::CspHash> Provider::page_hashes(std::string_view key) const {
    std::vector<platform::CspHash> hashes;
    auto add = [&](std::span<const HashEntry> entries) {
        for (const HashEntry& entry : entries)
            hashes.push_back({entry.kind, std::string(entry.source)});
    };
    add(table_.global_hashes);
    // A page with no hash list of its own gets only the global hashes.
    auto own = std::ranges::find(table_.page_hashes, key, &PageHashList::key);
    if (own != table_.page_hashes.end()) add(own->hashes);
    return hashes;
}

}  // namespace kv::assets
