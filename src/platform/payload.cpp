#include "platform/payload.hpp"

// A text held whole is scanned for the ends of its strings 16 bytes at a time. No other file
// includes the reader, so every use of it is built the same way.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kv::platform::payload {
namespace {

// What a ChunkStream reads from: the part read first, then the source, a piece at a time.
struct Chunks {
    std::string_view first;
    const Source& source;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    const char* begin = nullptr;  // of the piece being read
    std::size_t consumed = 0;     // before that piece
    bool done = false;
    std::optional<std::string> failure{};
};

// The reader's input over Chunks. A plain pair of pointers the reader copies into its own
// locals while it reads a value (see StreamTraits below), so that a character costs a compare
// and an increment; the source is called only at the end of a piece.
class ChunkStream {
  public:
    using Ch = char;

    explicit ChunkStream(Chunks& chunks) : chunks_(&chunks) {
        chunks.begin = next_ = end_ = chunks.first.data();
        end_ += chunks.first.size();
    }

    [[gnu::always_inline]] Ch Peek() {
        if (next_ == end_ && !refill()) [[unlikely]]
            return '\0';
        return *next_;
    }
    [[gnu::always_inline]] Ch Take() {
        if (next_ == end_ && !refill()) [[unlikely]]
            return '\0';
        return *next_++;
    }
    // Most values follow one another without white space between them.
    void skip_white_space() {
        do {
            for (; next_ != end_; ++next_)
                if (*next_ != ' ' && *next_ != '\n' && *next_ != '\r' && *next_ != '\t') return;
        } while (refill());
    }
    std::size_t Tell() const {
        return chunks_->consumed + static_cast<std::size_t>(next_ - chunks_->begin);
    }

    // Writing is only for in-place parsing, which this stream is not read with.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

  private:
    [[gnu::noinline]] bool refill() {
        Chunks& chunks = *chunks_;
        if (chunks.done) return false;
        chunks.consumed += static_cast<std::size_t>(end_ - chunks.begin);
        auto count = chunks.source(chunks.buffer);
        if (!count) chunks.failure = std::move(count.error());
        chunks.begin = next_ = chunks.buffer.data();
        if (!count || *count == 0) {
            chunks.done = true;
            end_ = next_;
            return false;
        }
        end_ = next_ + *count;
        return true;
    }

    Chunks* chunks_;
    const char* next_;
    const char* end_;
};

// Found by the reader in place of its own, which goes through Peek and Take.
void SkipWhitespace(ChunkStream& stream) {
    stream.skip_white_space();
}

}  // namespace
}  // namespace kv::platform::payload

// A copy of the stream goes on from where the original is, and the original takes up the
// copy's place when the copy ends.
template <>
struct rapidjson::StreamTraits<kv::platform::payload::ChunkStream> {
    enum { copyOptimization = 1 };
};

namespace kv::platform::payload {
namespace {

std::string mebibytes(std::size_t limit) {
    if (limit % (std::size_t{1} << 20) == 0) return std::to_string(limit >> 20) + " MiB";
    return std::to_string(limit) + " bytes";
}

// Builds the value as the reader reports it, one open array or object per level. Members of
// an object gather in a plain vector and become the object at its end, so that no member is
// ever copied while the object grows.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  public:
    // `left` tells how much of the text is still to be read, 0 when that is not known.
    Builder(const Limits& limits, std::function<std::size_t()> left)
        : limits_(limits), left_(std::move(left)) {}

    std::optional<Problem> problem;
    Json result;
    // The text of a number that is not a plain integer, kept for the next one's room.
    std::string number_text;

    bool Null() { return add(Json(nullptr)); }
    bool Bool(bool value) { return add(Json(value)); }
    bool Int64(std::int64_t value) { return add(Json(value)); }
    bool Uint64(std::uint64_t value) { return add_unsigned(value); }
    bool Double(double value) { return add(Json(value)); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!count_value(sizeof(Json::string_t) + length)) return false;
        return add(Json(std::string(text, length)), false);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!count_value(length + sizeof(Member))) return false;
        open_.back().key.assign(text, length);
        return true;
    }
    bool StartObject() { return start(Level::Object); }
    bool StartArray() { return start(Level::Array); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }

  private:
    using Member = std::pair<std::string, Json>;

    struct Level {
        enum Kind { Object, Array } kind;
        std::vector<Member> members{};  // an object's
        std::string key{};              // the member being read
        Json::array_t elements{};       // an array's, once it is not a byte array
        Bytes bytes{};                  // an array's while every element is a byte
        bool of_bytes = true;
        std::size_t left = 0;  // of the text, where the array starts
        bool hinted = false;   // the bytes' room is the guess from `left`
    };

    bool start(Level::Kind kind) {
        if (open_.size() >= limits_.depth) {
            problem =
                Problem{Problem::Kind::Invalid,
                        "are nested deeper than " + std::to_string(limits_.depth) + " levels"};
            return false;
        }
        if (!open_.empty() && !leave_bytes(open_.back())) return false;
        if (!count_value(kind == Level::Object ? sizeof(Json::object_t) : sizeof(Json::array_t)))
            return false;
        open_.push_back(Level{kind});
        if (kind == Level::Array) open_.back().left = left_();
        return true;
    }

    bool end() {
        Level level = std::move(open_.back());
        open_.pop_back();
        Json value;
        if (level.kind == Level::Object) {
            value = Json::object();
            build_object(value.get_ref<Json::object_t&>(), std::move(level.members));
        } else if (level.of_bytes && !level.bytes.empty()) {
            // A guess far beyond what came is given back: the text went on with other values.
            if (level.hinted &&
                level.bytes.capacity() - level.bytes.size() > level.bytes.size() / 8)
                level.bytes.shrink_to_fit();
            value = Json::binary(std::move(level.bytes));
        } else {
            value = Json(std::move(level.elements));
        }
        return add(std::move(value), false);
    }

    // A repeated key keeps its first place and takes the last value, as JSON readers do.
    static void build_object(Json::object_t& object, std::vector<Member> members) {
        std::vector<Json::object_t::value_type>& slots = object;
        slots.reserve(members.size());
        // Few members are looked up one by one; many through an index of the object's keys.
        constexpr std::size_t indexed = 16;
        std::unordered_map<std::string_view, std::size_t> index;
        if (members.size() > indexed) index.reserve(members.size());
        for (auto& [key, value] : members) {
            Json* same = nullptr;
            if (members.size() > indexed) {
                if (auto found = index.find(key); found != index.end())
                    same = &slots[found->second].second;
            } else {
                for (auto& slot : slots)
                    if (slot.first == key) same = &slot.second;
            }
            if (same) {
                *same = std::move(value);
                continue;
            }
            slots.emplace_back(std::move(key), std::move(value));
            if (members.size() > indexed) index.emplace(slots.back().first, slots.size() - 1);
        }
    }

    bool add_unsigned(std::uint64_t value) {
        if (!open_.empty()) {
            Level& level = open_.back();
            if (level.kind == Level::Array && level.of_bytes && value <= 255) {
                if (++bytes_ > limits_.bytes) {
                    problem =
                        Problem{Problem::Kind::TooLarge,
                                "hold more than " + mebibytes(limits_.bytes) + " in byte arrays"};
                    return false;
                }
                if (level.bytes.size() == level.bytes.capacity()) make_room(level);
                level.bytes.push_back(static_cast<std::uint8_t>(value));
                return true;
            }
        }
        return add(Json(value));
    }

    bool add(Json value, bool count = true) {
        if (count && !count_value(0)) return false;
        if (open_.empty()) {
            result = std::move(value);
            return true;
        }
        Level& level = open_.back();
        if (level.kind == Level::Object) {
            level.members.emplace_back(std::move(level.key), std::move(value));
            level.key.clear();
        } else {
            if (!leave_bytes(level)) return false;
            level.elements.push_back(std::move(value));
        }
        return true;
    }

    // A long byte array takes room at once for as many bytes as the rest of the text can hold
    // (a byte takes 3.5 characters on average: up to three digits and a comma), rather than
    // being copied each time it doubles; never for more than the limit lets come.
    void make_room(Level& level) {
        constexpr std::size_t guessed_from = 64 * 1024;
        std::size_t size = level.bytes.size();
        if (level.hinted || size < guessed_from) return;
        level.hinted = true;
        std::size_t guess = std::min(level.left / 7 * 2, size + (limits_.bytes - bytes_) + 1);
        if (guess > 2 * size) level.bytes.reserve(guess);
    }

    // An array that turns out to hold something else than bytes: its bytes become JSON.
    bool leave_bytes(Level& level) {
        if (level.kind != Level::Array || !level.of_bytes) return true;
        level.of_bytes = false;
        bytes_ -= level.bytes.size();
        if (!count_value(level.bytes.size() * sizeof(Json))) return false;
        level.elements.reserve(level.bytes.size() + 1);
        for (std::uint8_t byte : level.bytes) level.elements.emplace_back(std::uint64_t{byte});
        Bytes().swap(level.bytes);
        return true;
    }

    // Each value counts as one JSON value plus the memory it holds besides, before it is built.
    bool count_value(std::size_t extra) {
        values_ += sizeof(Json) + extra;
        if (values_ <= limits_.values) return true;
        problem = Problem{Problem::Kind::TooLarge, "hold more than " + mebibytes(limits_.values) +
                                                       " of JSON values besides byte arrays"};
        return false;
    }

    const Limits& limits_;
    std::function<std::size_t()> left_;
    std::vector<Level> open_;
    std::size_t bytes_ = 0;
    std::size_t values_ = 0;
};

// Every text is read as if its encoding were checked byte by byte; a text known to need no
// check (see reads_unchecked) is read without it, which gives the same values and failures.
constexpr unsigned UNCHECKED_FLAGS = rapidjson::kParseIterativeFlag;
constexpr unsigned CHECKED_FLAGS = UNCHECKED_FLAGS | rapidjson::kParseValidateEncodingFlag;
constexpr unsigned IN_PLACE = rapidjson::kParseInsituFlag;

struct Failure {
    rapidjson::ParseErrorCode code;
    std::size_t offset;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Where a number beyond the range of a double lies, which spans powers of ten from -324 to
// 308: above it when its first significant digit stands at a positive power (1e400, a 1 and
// 400 zeros), below it otherwise (1e-400).
bool above_range(std::string_view text) {
    std::size_t exponent_at = std::min(text.find_first_of("eE"), text.size());
    std::string_view digits = text.substr(0, exponent_at);
    std::size_t point = std::min(digits.find('.'), digits.size());
    std::size_t first = digits.find_first_of("123456789");  // zero is never beyond the range
    auto power = first < point ? static_cast<long long>(point - first) - 1
                               : -static_cast<long long>(first - point);
    long long exponent = 0;
    bool negative = false;
    for (char c : text.substr(std::min(exponent_at + 1, text.size()))) {
        if (c == '-') negative = true;
        if (is_digit(c)) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    return power + (negative ? -exponent : exponent) > 0;
}

// A number as JSON writes it, handed to the builder: an integer that fits 64 bits as one, any
// other number as the nearest double, ties to even.
template <class Stream>
std::optional<Failure> read_number(Stream& stream, Builder& builder) {
    const std::size_t start = stream.Tell();
    const bool minus = stream.Peek() == '-';
    if (minus) stream.Take();
    if (!is_digit(stream.Peek())) return Failure{rapidjson::kParseErrorValueInvalid, stream.Tell()};
    // The digits before the point, as far as they fit 64 bits: byte arrays read only these.
    std::uint64_t integer = 0;
    bool fits = true;
    if (stream.Peek() == '0') {
        stream.Take();
    } else {
        while (is_digit(stream.Peek())) {
            std::uint64_t longer;
            if (__builtin_mul_overflow(integer, 10u, &longer) ||
                __builtin_add_overflow(longer, unsigned(stream.Peek() - '0'), &longer)) {
                fits = false;
                break;
            }
            integer = longer;
            stream.Take();
        }
    }
    char next = stream.Peek();
    bool integral = fits && next != '.' && next != 'e' && next != 'E';
    if (integral && !minus) {
        if (!builder.Uint64(integer)) return Failure{rapidjson::kParseErrorTermination, start};
        return std::nullopt;
    }
    if (integral && integer <= std::uint64_t{1} << 63) {
        if (!builder.Int64(static_cast<std::int64_t>(0 - integer)))
            return Failure{rapidjson::kParseErrorTermination, start};
        return std::nullopt;
    }

    // Anything else is converted from its text: what is read so far, then the rest.
    std::string& text = builder.number_text;
    std::array<char, 24> head;
    head[0] = '-';
    text.assign(head.data() + !minus,
                std::to_chars(head.data() + 1, head.data() + head.size(), integer).ptr);
    auto take_digits = [&] {
        while (is_digit(stream.Peek())) text += stream.Take();
    };
    take_digits();
    if (stream.Peek() == '.') {
        text += stream.Take();
        if (!is_digit(stream.Peek()))
            return Failure{rapidjson::kParseErrorNumberMissFraction, stream.Tell()};
        take_digits();
    }
    if (stream.Peek() == 'e' || stream.Peek() == 'E') {
        text += stream.Take();
        if (stream.Peek() == '+' || stream.Peek() == '-') text += stream.Take();
        if (!is_digit(stream.Peek()))
            return Failure{rapidjson::kParseErrorNumberMissExponent, stream.Tell()};
        take_digits();
    }
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec ==
        std::errc::result_out_of_range) {
        if (above_range(text)) return Failure{rapidjson::kParseErrorNumberTooBig, start};
        value = minus ? -0.0 : 0.0;
    }
    if (!builder.Double(value)) return Failure{rapidjson::kParseErrorTermination, start};
    return std::nullopt;
}

// The four hex digits of a \u escape. The reader asks for them right after a `\u`: for the
// first half of a surrogate pair, or a character of its own, two characters after the escape's
// backslash; for the second half, eight.
template <class Stream>
std::expected<unsigned, rapidjson::ParseErrorCode> read_code_unit(Stream& stream,
                                                                  std::size_t escape_at) {
    const bool second_half = stream.Tell() != escape_at + 2;
    unsigned unit = 0;
    for (int i = 0; i < 4; ++i) {
        char c = stream.Peek();
        char lower = static_cast<char>(c | 0x20);
        if (is_digit(c))
            unit = unit << 4 | unsigned(c - '0');
        else if (lower >= 'a' && lower <= 'f')
            unit = unit << 4 | unsigned(lower - 'a' + 10);
        else
            return std::unexpected(rapidjson::kParseErrorStringUnicodeEscapeInvalidHex);
        stream.Take();
    }
    // A first half without its second the reader refuses itself.
    if (!second_half && unit >= 0xdc00 && unit <= 0xdfff)
        return std::unexpected(rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
    return unit;
}

}  // namespace
}  // namespace kv::platform::payload

// The reader's own steps for a number and for the digits of a \u escape, replaced where this
// file uses it: its conversion misreads some numbers (0e40 as a huge one, 0e400 as too big, the
// half of the least double as that double), and it takes a lone second half of a surrogate pair
// for a character.
#define KV_READ_NUMBERS(flags, Stream)                                                  \
    template <>                                                                         \
    template <>                                                                         \
    void rapidjson::Reader::ParseNumber<flags, Stream, kv::platform::payload::Builder>( \
        Stream & is, kv::platform::payload::Builder & handler) {                        \
        rapidjson::internal::StreamLocalCopy<Stream> copy(is);                          \
        if (auto failure = kv::platform::payload::read_number(copy.s, handler))         \
            SetParseError(failure->code, failure->offset);                              \
    }
#define KV_READ_ESCAPES(Stream)                                                         \
    template <>                                                                         \
    template <>                                                                         \
    unsigned rapidjson::Reader::ParseHex4<Stream>(Stream & is, std::size_t escape_at) { \
        auto unit = kv::platform::payload::read_code_unit(is, escape_at);               \
        if (!unit) SetParseError(unit.error(), escape_at);                              \
        return unit.value_or(0);                                                        \
    }
KV_READ_NUMBERS(kv::platform::payload::CHECKED_FLAGS, kv::platform::payload::ChunkStream)
KV_READ_NUMBERS(kv::platform::payload::CHECKED_FLAGS | kv::platform::payload::IN_PLACE,
                rapidjson::InsituStringStream)
KV_READ_NUMBERS(kv::platform::payload::UNCHECKED_FLAGS | kv::platform::payload::IN_PLACE,
                rapidjson::InsituStringStream)
KV_READ_ESCAPES(kv::platform::payload::ChunkStream)
KV_READ_ESCAPES(rapidjson::InsituStringStream)
#undef KV_READ_NUMBERS
#undef KV_READ_ESCAPES

namespace kv::platform::payload {
namespace {

Problem unreadable(const std::string& reason) {
    return Problem{Problem::Kind::Unreadable, "could not be read: " + reason};
}

// `length` is the whole text's, 0 when it is not known.
template <unsigned flags, class Stream>
Read<Json> parse(Stream& stream, std::size_t length, const Limits& limits) {
    // Asked where an array starts, when the reader's own copy of the stream has ended.
    Builder builder(limits, [&stream, length] {
        std::size_t at = stream.Tell();
        return length > at ? length - at : 0;
    });
    rapidjson::Reader reader;
    auto parsed = reader.Parse<flags>(stream, builder);
    if (builder.problem) return std::unexpected(std::move(*builder.problem));
    if (parsed.IsError()) {
        // The reader's own text for this one speaks of pairs where there may be none.
        const char* reason = parsed.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid
                                 ? "Unpaired surrogate escape in string."
                                 : rapidjson::GetParseError_En(parsed.Code());
        return std::unexpected(Problem{
            Problem::Kind::Invalid,
            "are not valid JSON at byte " + std::to_string(parsed.Offset()) + ": " + reason});
    }
    return std::move(builder.result);
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), as the reader
// checks it, without the control characters 0x1A to 0x1F, which the unchecked read's 16-byte
// scan of strings lets through; ASCII is passed over eight bytes at a time.
bool reads_unchecked(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    while (at != end) {
        if (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            // For bytes below 0x80, 0x9F - byte has its top bit set below 0x20 and byte + 0x66
            // from 0x1A on, and neither borrows from or carries into the next byte.
            if ((word & 0x80 * ones) == 0 &&
                ((0x9f * ones - word) & (word + 0x66 * ones) & 0x80 * ones) == 0) {
                at += 8;
                continue;
            }
        }
        unsigned char lead = *at;
        if (lead < 0x80) {
            if (lead >= 0x1a && lead < 0x20) return false;
            ++at;
            continue;
        }
        std::size_t tail;
        unsigned char low = 0x80, high = 0xbf;  // the range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            tail = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            tail = 2;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            tail = 3;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - at) <= tail) return false;
        if (at[1] < low || at[1] > high) return false;
        for (std::size_t i = 2; i <= tail; ++i)
            if (at[i] < 0x80 || at[i] > 0xbf) return false;
        at += tail + 1;
    }
    return true;
}

}  // namespace

Read<Start> read_start(const Source& source, const Limits& limits, std::size_t length) {
    constexpr std::size_t least_piece = 4096;
    Start start;
    start.length = length;
    // A text of a told length is read into room taken once, with some over for the read that
    // finds its end and for the parser's 16-byte scan: never more than the limit allows,
    // whatever the length told.
    if (length > 0) start.text.reserve(std::min(length, limits.whole) + least_piece + 16);
    while (start.text.size() <= limits.whole) {
        std::size_t size = start.text.size();
        // Into the room taken; else the first read takes a few KiB, each later one as much
        // again as there is, up to 1 MiB: most texts are short.
        std::size_t room = start.text.capacity() - size;
        std::size_t piece =
            room >= least_piece ? room : std::clamp(size, least_piece, std::size_t{1} << 20);
        std::expected<std::size_t, std::string> count = 0;
        start.text.resize_and_overwrite(size + piece, [&](char* data, std::size_t) {
            count = source(std::span(data + size, piece));
            return size + (count ? *count : 0);
        });
        if (!count) return std::unexpected(unreadable(count.error()));
        if (*count == 0) {
            start.whole = true;
            break;
        }
    }
    return start;
}

namespace {

Read<Json> parse_start(Start& start, const Source& source, const Limits& limits) {
    if (start.whole) {
        // Strings are decoded in place, in the text's own storage, which has room past the end
        // for the 16-byte reads of the scan.
        start.text.reserve(start.text.size() + 16);
        rapidjson::InsituStringStream stream(start.text.data());
        std::size_t length = start.text.size();
        if (reads_unchecked(start.text))
            return parse<UNCHECKED_FLAGS | IN_PLACE>(stream, length, limits);
        return parse<CHECKED_FLAGS | IN_PLACE>(stream, length, limits);
    }
    // Longer: the part read first, then the rest of the source, piece by piece.
    Chunks chunks{start.text, source};
    ChunkStream stream(chunks);
    auto read = parse<CHECKED_FLAGS>(stream, start.length, limits);
    if (chunks.failure) return std::unexpected(unreadable(*chunks.failure));
    return read;
}

}  // namespace

Read<Json> read_json(const Source& source, const Limits& limits, std::size_t length) {
    auto start = read_start(source, limits, length);
    if (!start) return std::unexpected(std::move(start.error()));
    return parse_start(*start, source, limits);
}

Read<Json> parse_json(std::string_view text, const Limits& limits) {
    Source whole = [text](std::span<char> into) mutable -> std::expected<std::size_t, std::string> {
        std::size_t count = std::min(into.size(), text.size());
        std::copy_n(text.data(), count, into.data());
        text.remove_prefix(count);
        return count;
    };
    return read_json(whole, limits, text.size());
}

namespace {

Problem too_many_bytes(const Limits& limits) {
    return Problem{Problem::Kind::TooLarge, "exceed the limit of " + mebibytes(limits.bytes)};
}

// `bytes` and then every byte of the source, up to Limits::bytes.
Read<Bytes> read_more_bytes(Bytes bytes, const Source& source, const Limits& limits) {
    constexpr std::size_t piece = 256 * 1024;
    while (true) {
        if (bytes.size() > limits.bytes) return std::unexpected(too_many_bytes(limits));
        // Read straight into the bytes' own storage.
        std::size_t size = bytes.size();
        bytes.resize(size + piece);
        auto count = source(std::span(reinterpret_cast<char*>(bytes.data()) + size, piece));
        if (!count) return std::unexpected(unreadable(count.error()));
        bytes.resize(size + *count);
        if (*count == 0) return bytes;
    }
}

}  // namespace

Read<Bytes> read_bytes(const Source& source, const Limits& limits) {
    return read_more_bytes({}, source, limits);
}

Read<Payload> read_payload(Start start, const Source& rest, bool raw_bytes, const Limits& limits) {
    if (raw_bytes) {
        // From pointers of the bytes' own type, the copy is one move of memory.
        const auto* first = reinterpret_cast<const std::uint8_t*>(start.text.data());
        Bytes bytes(first, first + start.text.size());
        if (start.whole) {
            if (bytes.size() > limits.bytes) return std::unexpected(too_many_bytes(limits));
            return bytes;
        }
        return read_more_bytes(std::move(bytes), rest, limits);
    }
    if (start.whole && start.text.empty()) return Json(nullptr);
    return parse_start(start, rest, limits);
}

Read<Payload> read_payload(const Source& source, bool raw_bytes, const Limits& limits) {
    auto start = read_start(source, limits);
    if (!start) return std::unexpected(std::move(start.error()));
    return read_payload(std::move(*start), source, raw_bytes, limits);
}

}  // namespace kv::platform::payload
