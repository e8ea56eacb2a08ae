// JSON and bytes that come from outside the process (page-call arguments, a later launch's
// message), read with bounds: nesting depth, decoded bytes and the size of the values built.
// A short text is read whole and then parsed in one go; a longer one is read from its source
// piece by piece and never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json.hpp"

namespace kv::platform::payload {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

struct Limits {
    // Far deeper than any command's arguments; deep enough input would exhaust the stack of
    // whatever later copies or destroys the value.
    std::size_t depth = 256;
    // Decoded bytes: a raw body, or every byte array of a JSON text together (a PDF of
    // scanned pages travels as one).
    std::size_t bytes = std::size_t{256} << 20;
    // Every other value built from a JSON text, counted as the memory it takes (16 bytes for
    // each, and what an object, array or string allocates besides) before it is built.
    std::size_t values = std::size_t{256} << 20;
    // A JSON text that ends within this many bytes (and at most one read of 1 MiB beyond) is
    // held whole while it is parsed, the fastest way; a longer one is parsed as it is read.
    std::size_t whole = std::size_t{8} << 20;
};

struct Problem {
    enum class Kind {
        Invalid,     // not JSON, or nested too deeply
        TooLarge,    // beyond Limits::bytes or Limits::values
        Unreadable,  // the source failed
    };
    Kind kind;
    // Says what is wrong with the text as a sentence's predicate: "are nested deeper than 256
    // levels", "are not valid JSON at byte 1: …", "exceed the limit of 256 MiB".
    std::string message;
};

template <class T>
using Read = std::expected<T, Problem>;

// Fills `into` with the next piece of the text: the count written, 0 at the end, or the
// reason it cannot be read.
using Source = std::function<std::expected<std::size_t, std::string>(std::span<char> into)>;

// A JSON value. An array whose every element is an integer from 0 to 255 (and which has at
// least one) is held as a binary value, one byte per element; every other value as JSON.
// `length` is the whole text's when the source tells it, 0 otherwise: only a guide to how
// much room to take at once, never trusted beyond the limits.
Read<Json> read_json(const Source& source, const Limits& limits = {}, std::size_t length = 0);
Read<Json> parse_json(std::string_view text, const Limits& limits = {});
// Every byte of the source, up to Limits::bytes.
Read<Bytes> read_bytes(const Source& source, const Limits& limits = {});
// An empty text is null: a call without arguments.
Read<Payload> read_payload(const Source& source, bool raw_bytes, const Limits& limits = {});

// The same in two steps, on two threads: the start of the text, read where it arrives (all of
// it when it ends within Limits::whole bytes), then the payload of it, read elsewhere. `rest`
// gives what follows the start; nothing is read from it when the start is whole.
struct Start {
    std::string text;
    bool whole = false;
    std::size_t length = 0;  // of the whole text, as read_json's
};
Read<Start> read_start(const Source& source, const Limits& limits = {}, std::size_t length = 0);
Read<Payload> read_payload(Start start, const Source& rest, bool raw_bytes,
                           const Limits& limits = {});

}  // namespace kv::platform::payload
