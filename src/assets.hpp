// The embedded asset table: the shell's local pages, stored brotli-compressed in the program,
// and the asset provider that serves them decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/context.hpp"

namespace kv::assets {

// One stored file: "/index.html" and its complete brotli stream.
struct Entry {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

// A policy hash source, "'sha256-…'", of a script or a style sheet.
struct HashEntry {
    platform::CspHash::Kind kind;
    std::string_view source;
};

// The hashes that apply to one HTML page alone.
struct PageHashList {
    std::string_view key;
    std::span<const HashEntry> hashes;
};

// Views of static data; copying a table copies three references.
struct Table {
    std::span<const Entry> assets;
    std::span<const HashEntry> global_hashes;  // apply to every served HTML page
    std::span<const PageHashList> page_hashes;
};

// The table compiled from the embedded pages (generated at build time).
Table build_table();

// Decodes one complete brotli stream; nothing when it is cut short, malformed or followed by
// anything else.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream);

class Provider final : public platform::AssetProvider {
  public:
    explicit Provider(Table table) : table_(table) {}

    // Keys match exactly, case included. Decodes afresh on every call: nothing is cached.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    // The global hashes in order, then the page's own.
    std::vector<platform::CspHash> page_hashes(std::string_view key) const override;

  private:
    Table table_;
};

}  // namespace kv::assets
