#include "platform/payload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/json_text.hpp"

namespace kv::platform::payload {
namespace {

using Kind = Problem::Kind;

// The text handed over `piece` characters at a time, so that values straddle the pieces.
Source pieces(std::string text, std::size_t piece) {
    return [text = std::move(text), piece, at = std::size_t{0}](
               std::span<char> into) mutable -> std::expected<std::size_t, std::string> {
        std::size_t count = std::min({piece, into.size(), text.size() - at});
        std::copy_n(text.data() + at, count, into.data());
        at += count;
        return count;
    };
}

// The value as JSON text, byte arrays written as "bytes[1,2,3]".
std::string shown(const Json& value) {
    if (value.is_binary()) {
        std::string text = "bytes[";
        for (std::size_t i = 0; i < value.get_binary().size(); ++i)
            text += (i ? "," : "") + std::to_string(value.get_binary()[i]);
        return text + "]";
    }
    if (value.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i) text += (i ? "," : "") + shown(value[i]);
        return text + "]";
    }
    if (value.is_object()) {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            text += (first ? "" : ",") + json_text::write(Json(key)) + ":" + shown(member);
            first = false;
        }
        return text + "}";
    }
    return json_text::write(value);
}

// A text is read the same way whether it is held whole or read piece by piece.
constexpr Limits HELD_WHOLE{};
constexpr Limits STREAMED{.whole = 0};

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// What a text reads as, the value or the failure's message, the same whether it is held whole
// or read a character at a time.
std::string outcome_both_ways(const std::string& text) {
    std::string outcomes[2];
    for (int way = 0; way < 2; ++way) {
        auto read = read_json(way == 0 ? pieces(text, 1 << 20) : pieces(text, 1),
                              way == 0 ? HELD_WHOLE : STREAMED);
        outcomes[way] = read ? shown(*read) : read.error().message;
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << "held whole and streamed: " << text.substr(0, 60);
    return outcomes[0];
}

// The exact decimal text of `times` × 2^-`power`.
std::string halves(int power, int times = 1) {
    std::string digits = std::to_string(times);  // of times × 5^power, most significant first
    for (int i = 0; i < power; ++i) {
        int carry = 0;
        for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
            int product = (*digit - '0') * 5 + carry;
            *digit = static_cast<char>('0' + product % 10);
            carry = product / 10;
        }
        if (carry) digits.insert(digits.begin(), static_cast<char>('0' + carry));
    }
    return "0." + std::string(power - digits.size(), '0') + digits;
}

TEST(Payload, ReadsJsonWithByteArraysAsBytes) {
    struct Case {
        std::string text;
        std::string value;
    } cases[] = {
        {R"({"filename":"a.pdf","data":[37,80,68,70]})",
         R"({"filename":"a.pdf","data":bytes[37,80,68,70]})"},
        {"[0,255]", "bytes[0,255]"},
        {"[]", "[]"},
        {"[1,256]", "[1,256]"},
        {"[1,-1]", "[1,-1]"},
        {"[1,2.0]", "[1,2.0]"},
        {"[1,true]", "[1,true]"},
        {"[1,[2]]", "[1,bytes[2]]"},
        {R"([1,{"a":2}])", R"([1,{"a":2}])"},
        {R"([[1,2],[300],"x"])", R"([bytes[1,2],[300],"x"])"},
        {R"({"z":1,"a":{"b":[null,false]}})", R"({"z":1,"a":{"b":[null,false]}})"},
        // A repeated key keeps its first place and takes the last value.
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,)"
         R"("k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k1":"again"})",
         R"({"k0":0,"k1":"again","k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
         R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16})"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.2000000000000002", "1.2000000000000002"},
        {R"("caf\u00e9 \ud83d\ude00")", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        {" \n\"x\" ", R"("x")"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            for (const Limits& limits : {HELD_WHOLE, STREAMED}) {
                auto read = read_json(pieces(c.text, piece), limits);
                ASSERT_TRUE(read) << c.text << ": " << read.error().message;
                EXPECT_EQ(shown(*read), c.value)
                    << c.text << " in pieces of " << piece << ", whole up to " << limits.whole;
            }
        }
    }
    auto integer = parse_json("[1,-1]");
    ASSERT_TRUE(integer);
    EXPECT_TRUE((*integer)[0].is_number_unsigned());
    EXPECT_TRUE((*integer)[1].is_number_integer());
}

TEST(Payload, RefusesWhatIsNotJson) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"{bad", "are not valid JSON at byte 1: Missing a name for object member."},
        {"", "are not valid JSON at byte 0: The document is empty."},
        {"{} x",
         "are not valid JSON at byte 3: The document root must not be followed by other values."},
        {"[1,]", "are not valid JSON at byte 3: Invalid value."},
        {"\"\xff\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"[NaN]", "are not valid JSON at byte 1: Invalid value."},
        {"1e400", "are not valid JSON at byte 0: Number too big to be stored in double."},
        {"// note\n1", "are not valid JSON at byte 0: Invalid value."},
    };
    for (const auto& c : cases) {
        for (const Limits& limits : {HELD_WHOLE, STREAMED}) {
            auto read = parse_json(c.text, limits);
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().kind, Kind::Invalid) << c.text;
            EXPECT_EQ(read.error().message, c.message)
                << c.text << ", whole up to " << limits.whole;
        }
    }
}

// Every number reads as the double nearest to it, ties to the even one; an integer that fits 64
// bits stays an integer.
TEST(Payload, ReadsEveryNumberAsTheNearestDouble) {
    std::string tie_at_zero = halves(1075);  // halfway between 0 and the least double
    struct Case {
        std::string text;
        std::string outcome;  // the value, or the failure's message
    } cases[] = {
        {"0e40", "0.0"},
        {"0.00000000000000000000000", "0.0"},
        {"0e400", "0.0"},
        {"-0e400", "-0.0"},
        {"0.0e-99999999999", "0.0"},
        {"[0E+400,1]", "[0.0,1]"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {tie_at_zero, "0.0"},
        {tie_at_zero + "1", "5e-324"},
        {halves(1075, 3), "1e-323"},  // halfway between the least double and twice it
        {"4.9406564584124654e-324", "5e-324"},
        {"2.2250738585072011e-308", "2.225073858507201e-308"},
        {"1e23", "1e+23"},
        {"9007199254740993.0", "9007199254740992.0"},
        {"9007199254740993.000000000000000000001", "9007199254740994.0"},
        {"0.1", "0.1"},
        {"-2.5E-3", "-0.0025"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"17976931348623157" + std::string(292, '0'), "1.7976931348623157e+308"},
        {"0." + std::string(400, '0') + "1e500", "1e+99"},
        {"9007199254740993", "9007199254740993"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616.0"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775808.0"},
        {"-0", "0"},
        {"[0,255,256,-1]", "[0,255,256,-1]"},
        // Beyond the range of a double, and what is not a number.
        {"1e400", "are not valid JSON at byte 0: Number too big to be stored in double."},
        {"[1,-1e400]", "are not valid JSON at byte 3: Number too big to be stored in double."},
        {"1" + std::string(400, '0'),
         "are not valid JSON at byte 0: Number too big to be stored in double."},
        {"-", "are not valid JSON at byte 1: Invalid value."},
        {"[-x]", "are not valid JSON at byte 2: Invalid value."},
        {"[.5]", "are not valid JSON at byte 1: Invalid value."},
        {"1.", "are not valid JSON at byte 2: Miss fraction part in number."},
        {"1.e5", "are not valid JSON at byte 2: Miss fraction part in number."},
        {"1e", "are not valid JSON at byte 2: Miss exponent in number."},
        {"[1e+]", "are not valid JSON at byte 4: Miss exponent in number."},
        {"01",
         "are not valid JSON at byte 1: The document root must not be followed by other values."},
        {"1.5e3x",
         "are not valid JSON at byte 5: The document root must not be followed by other values."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_both_ways(c.text), c.outcome) << c.text;
    auto zero = parse_json("-0e400");
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->is_number_float());
    EXPECT_TRUE(std::signbit(zero->get<double>()));
}

// A \u escape of a UTF-16 surrogate stands for a character only as the first half of a pair
// followed by the second.
TEST(Payload, RefusesALoneSurrogateEscape) {
    const std::string lone = "Unpaired surrogate escape in string.";
    struct Case {
        std::string text;
        std::string outcome;  // the value, or the failure's message
    } cases[] = {
        {R"("\udc00")", "are not valid JSON at byte 1: " + lone},
        {R"(["ab\uDFFF"])", "are not valid JSON at byte 4: " + lone},
        {R"({"\udc00":1})", "are not valid JSON at byte 2: " + lone},
        {R"("\ud800")", "are not valid JSON at byte 1: " + lone},
        {R"("\ud800x")", "are not valid JSON at byte 1: " + lone},
        {R"("\ud800\u0041")", "are not valid JSON at byte 1: " + lone},
        {R"("\ud800\ud800")", "are not valid JSON at byte 1: " + lone},
        {R"("\udc00\ud800")", "are not valid JSON at byte 1: " + lone},
        {R"("\ud83d\ude00\udc00")", "are not valid JSON at byte 13: " + lone},
        {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
        {R"("\uDBFF\uDFFF\ud7ff\ue000")", "\"\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\""},
        {R"("\u12")",
         "are not valid JSON at byte 1: Incorrect hex digit after \\u escape in string."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_both_ways(c.text), c.outcome) << c.text;
}

// A control character stands in a string only escaped, wherever in a long string it comes.
TEST(Payload, RefusesControlCharactersInStrings) {
    const std::string before(41, 'x');
    for (int code = 0; code < 0x20; ++code) {
        std::string character(1, static_cast<char>(code));
        std::string message = code == 0 ? "Missing a closing quotation mark in string."
                                        : "Invalid escape character in string.";
        for (const std::string& text : {"[\"" + before + character + before + "\"]",
                                        "{\"" + before + character + before + "\":1}"}) {
            EXPECT_EQ(outcome_both_ways(text), "are not valid JSON at byte 43: " + message)
                << "character " << code;
        }
    }
    EXPECT_EQ(outcome_both_ways("[\"" + before + "\\u001f\\t\"]"),
              "[\"" + before + "\\u001f\\t\"]");
}

// Text held whole is checked for UTF-8 before it is parsed; what that check lets through must
// read exactly as the reader's own check byte by byte reads it.
TEST(Payload, ChecksTheEncodingAsTheReaderDoes) {
    struct Case {
        std::string text;
        std::string outcome;  // the value, or the failure's message
    } cases[] = {
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
         "\"\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""},
        // Overlong forms, a surrogate, beyond U+10FFFF, a lone continuation, a cut sequence.
        {"[\"ab\xc0\x80\"]", "are not valid JSON at byte 4: Invalid encoding in string."},
        {"\"\xe0\x9f\xbf\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"\"\xed\xa0\x80\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"\"\xf4\x90\x80\x80\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"\"\x80\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"\"\xe2\x82\"", "are not valid JSON at byte 1: Invalid encoding in string."},
        {"\"\xe2\x82", "are not valid JSON at byte 1: Invalid encoding in string."},
        // Outside a string, any byte beyond ASCII is out of place.
        {"[1,\xc3\xa9]", "are not valid JSON at byte 3: Invalid value."},
        {"{\"a\":1}\xff",
         "are not valid JSON at byte 7: The document root must not be followed by other values."},
        // Long runs of ASCII around the sequence, as the check passes over them in words.
        {"\"" + std::string(37, 'x') + "\xf0\x9f\x98\x80" + std::string(19, 'y') + "\"",
         "\"" + std::string(37, 'x') + "\xf0\x9f\x98\x80" + std::string(19, 'y') + "\""},
        {"\"" + std::string(37, 'x') + "\xf0\x9f\x98" + std::string(19, 'y') + "\"",
         "are not valid JSON at byte 38: Invalid encoding in string."},
    };
    for (const auto& c : cases) {
        for (const Limits& limits : {HELD_WHOLE, STREAMED}) {
            auto read = parse_json(c.text, limits);
            std::string outcome = read ? shown(*read) : read.error().message;
            EXPECT_EQ(outcome, c.outcome) << c.text << ", whole up to " << limits.whole;
        }
    }
}

// A text longer than the part held whole is read on from where that part ends.
TEST(Payload, ATextLongerThanThePartHeldWholeIsReadOn) {
    std::string text = R"({"text":")" + std::string(100000, 'x') + R"(","data":[1,2,3]})";
    for (std::size_t whole : {std::size_t{0}, std::size_t{5000}, std::size_t{1} << 20}) {
        auto read = read_json(pieces(text, 4096), Limits{.whole = whole});
        ASSERT_TRUE(read) << whole << ": " << read.error().message;
        EXPECT_EQ((*read)["text"].get<std::string>().size(), 100000u) << whole;
        EXPECT_EQ(shown((*read)["data"]), "bytes[1,2,3]") << whole;
    }
    auto broken = read_json(pieces(text.substr(0, 90000), 4096), Limits{.whole = 5000});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message,
              "are not valid JSON at byte 90000: Missing a closing quotation mark in string.");
}

TEST(Payload, BoundsTheNestingDepth) {
    EXPECT_TRUE(parse_json(nested(256)));
    EXPECT_TRUE(parse_json(std::string(255, '[') + R"({"a":1})" + std::string(255, ']')));
    // The shape that once overflowed the stack: a deep first member followed by another.
    std::string deep = R"({"a":)" + nested(30000) + R"(,"b":0})";
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
    for (const std::string& text : {nested(257), deep, objects}) {
        auto read = parse_json(text);
        ASSERT_FALSE(read) << text.substr(0, 20);
        EXPECT_EQ(read.error().kind, Kind::Invalid);
        EXPECT_EQ(read.error().message, "are nested deeper than 256 levels");
    }
    auto shallow = parse_json(nested(3), Limits{.depth = 2});
    ASSERT_FALSE(shallow);
    EXPECT_EQ(shallow.error().message, "are nested deeper than 2 levels");
}

TEST(Payload, BoundsTheBytesAndTheOtherValuesApart) {
    Limits small{.depth = 8, .bytes = 4, .values = 1024};
    EXPECT_TRUE(parse_json("[1,2,3,4]", small));
    // Every byte array counts towards one limit.
    for (std::string text : {"[1,2,3,4,5]", "[[1,2],[3,4],[5]]"}) {
        auto read = parse_json(text, small);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind, Kind::TooLarge);
        EXPECT_EQ(read.error().message, "hold more than 4 bytes in byte arrays");
    }
    // An array that is not one of bytes gives its bytes back and counts as values instead.
    EXPECT_TRUE(parse_json(R"([[1,2,3,"x"],[1,2,3,4]])", small));
    auto values = parse_json("[\"" + std::string(2000, 'x') + "\"]", small);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().kind, Kind::TooLarge);
    EXPECT_EQ(values.error().message,
              "hold more than 1024 bytes of JSON values besides byte arrays");
    auto many = parse_json("[1,2,3,4,300," + std::string(200, '1') + "]", Limits{.values = 64});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().kind, Kind::TooLarge);

    auto raw = read_bytes(pieces(std::string(5, 'x'), 2), Limits{.bytes = 4});
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().message, "exceed the limit of 4 bytes");
    // Whole mebibytes are stated as such.
    auto mebibyte =
        read_bytes(pieces(std::string((1 << 20) + 1, 'x'), 4096), Limits{.bytes = 1 << 20});
    ASSERT_FALSE(mebibyte);
    EXPECT_EQ(mebibyte.error().message, "exceed the limit of 1 MiB");
    EXPECT_TRUE(read_bytes(pieces(std::string(1 << 20, 'x'), 4096), Limits{.bytes = 1 << 20}));
}

// The values of a text count as the memory they take, at the least their place in what holds
// them and what an object, an array or a string allocates: the reading stops where they pass the
// limit, having built no more than that.
TEST(Payload, StopsReadingWhereTheValuesPassTheLimit) {
    struct Case {
        std::string element;
        std::size_t takes;  // at the least
    } cases[] = {
        {"{}", sizeof(Json) + sizeof(Json::object_t)},
        {"[]", sizeof(Json) + sizeof(Json::array_t)},
        {R"("")", sizeof(Json) + sizeof(Json::string_t)},
        {R"(")" + std::string(40, 'x') + R"(")", sizeof(Json) + sizeof(Json::string_t) + 40},
        {R"({"a":{}})",
         sizeof(Json) + sizeof(Json::object_t::value_type) + 2 * sizeof(Json::object_t)},
    };
    constexpr std::size_t limit = 1 << 20;
    constexpr std::size_t piece = 1024;
    for (const auto& c : cases) {
        std::size_t count = 2 * limit / c.takes;
        std::string text = "[" + c.element;
        for (std::size_t i = 1; i < count; ++i) text += "," + c.element;
        text += "]";
        std::size_t handed = 0;
        Source source = [&, inner = pieces(text, piece)](std::span<char> into) {
            auto read = inner(into);
            if (read) handed += *read;
            return read;
        };
        auto read = read_json(source, Limits{.values = limit, .whole = 0});
        EXPECT_FALSE(read) << c.element;
        if (!read) {
            EXPECT_EQ(read.error().kind, Kind::TooLarge) << c.element;
        }
        std::size_t passed_at = (limit / c.takes + 1) * (c.element.size() + 1);
        EXPECT_LE(handed, passed_at + piece) << c.element << " of " << text.size() << " characters";
    }
}

TEST(Payload, AMebibyteSizedByteArrayTakesOneBytePerElement) {
    std::string text = "[";
    for (int i = 0; i < (1 << 20); ++i) text += std::to_string(i % 256) + ",";
    text.back() = ']';
    auto read = read_json(pieces(text, 64 * 1024));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->is_binary());
    ASSERT_EQ(read->get_binary().size(), std::size_t{1} << 20);
    for (std::size_t i = 0; i < read->get_binary().size(); i += 4099)
        ASSERT_EQ(read->get_binary()[i], i % 256) << i;
}

// A long byte array takes its room from the length the source tells, and never more than the
// limit lets come, whatever that length says.
TEST(Payload, ALongByteArrayTakesItsRoomFromTheLengthWithinTheLimit) {
    constexpr std::size_t count = 600000;
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += std::to_string(i % 256) + ",";
    text.back() = ']';
    struct Case {
        std::size_t length;
        std::size_t room;  // the most the bytes may hold room for
    };
    constexpr std::size_t limit = 1 << 20;
    for (Case c : {Case{0, limit}, Case{text.size(), count + count / 8},
                   Case{std::size_t{1} << 40, count + count / 8}, Case{10, limit}}) {
        auto read =
            read_json(pieces(text, 64 * 1024), Limits{.bytes = limit, .whole = 0}, c.length);
        ASSERT_TRUE(read) << c.length;
        ASSERT_TRUE(read->is_binary()) << c.length;
        ASSERT_EQ(read->get_binary().size(), count) << c.length;
        EXPECT_LE(read->get_binary().capacity(), c.room) << c.length;
        for (std::size_t i = 0; i < count; i += 4099) ASSERT_EQ(read->get_binary()[i], i % 256);
    }
    auto beyond = read_json(pieces(text, 64 * 1024), Limits{.bytes = count - 1, .whole = 0},
                            std::size_t{1} << 40);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message,
              "hold more than " + std::to_string(count - 1) + " bytes in byte arrays");
}

TEST(Payload, ReadsAPayloadAsJsonOrAsRawBytes) {
    auto none = read_payload(pieces("", 8), false);
    ASSERT_TRUE(none);
    EXPECT_EQ(std::get<Json>(*none), Json(nullptr));
    auto json = read_payload(pieces(R"({"count":5})", 4), false);
    ASSERT_TRUE(json);
    EXPECT_EQ(shown(std::get<Json>(*json)), R"({"count":5})");
    std::string binary("\x00\xff{[", 4);
    auto raw = read_payload(pieces(binary, 3), true);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<Bytes>(*raw), (Bytes{0x00, 0xff, '{', '['}));
    auto empty = read_payload(pieces("", 3), true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<Bytes>(*empty).empty());
    auto too_many = read_payload(pieces(std::string(300, 'x'), 64), true, Limits{.bytes = 256});
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind, Kind::TooLarge);
    EXPECT_EQ(too_many.error().message, "exceed the limit of 256 bytes");
}

TEST(Payload, ATextOfAToldLengthIsReadIntoRoomTakenOnce) {
    const std::string text = R"({"text":")" + std::string(300000, 'x') + R"("})";
    constexpr std::size_t whole = 1 << 20;
    constexpr std::size_t over = 4096 + 16;  // the read that finds the end, the parser's scan
    struct Case {
        std::size_t length;
        std::size_t room;  // the most the text may hold room for
    };
    // Told exactly, told too little (a text of non-ASCII characters, told in UTF-16 units),
    // told nothing, told far too much.
    for (Case c : {Case{text.size(), text.size() + over}, Case{text.size() / 2, 2 * text.size()},
                   Case{0, 2 * text.size()}, Case{std::size_t{1} << 40, whole + over}}) {
        auto start = read_start(pieces(text, 64 * 1024), Limits{.whole = whole}, c.length);
        ASSERT_TRUE(start) << c.length;
        EXPECT_TRUE(start->whole) << c.length;
        EXPECT_EQ(start->text, text) << c.length;
        EXPECT_LE(start->text.capacity(), c.room) << c.length;
        auto payload = read_payload(*std::move(start), pieces("", 1), false);
        ASSERT_TRUE(payload) << c.length;
        EXPECT_EQ(std::get<Json>(*payload)["text"].get<std::string>().size(), 300000u);
    }
}

// Read in two steps, the start where the text arrives and the payload elsewhere, a text gives
// what it gives in one; the rest is read only when the start is not the whole text.
TEST(Payload, ATextReadInTwoStepsReadsAsInOne) {
    struct Case {
        std::string text;
        bool raw;
        std::size_t whole;
        std::string outcome;  // the value, or the failure's message
    } cases[] = {
        {"", false, 1 << 20, "null"},
        {R"({"count":5})", false, 1 << 20, R"({"count":5})"},
        {R"({"count":5})", false, 0, R"({"count":5})"},
        {R"({"a":[1,2,3],"b":")" + std::string(9000, 'x') + R"("})", false, 4096,
         R"({"a":bytes[1,2,3],"b":")" + std::string(9000, 'x') + R"("})"},
        {"{bad", false, 1 << 20, "are not valid JSON at byte 1: Missing a name for object member."},
        {"{bad", false, 0, "are not valid JSON at byte 1: Missing a name for object member."},
        {"\x01\x02", true, 1 << 20, "bytes[1,2]"},
        {std::string(300, 'x'), true, 0, "exceed the limit of 256 bytes"},
        {std::string(300, 'x'), true, 1 << 20, "exceed the limit of 256 bytes"},
    };
    for (const auto& c : cases) {
        Limits limits{.bytes = 256, .whole = c.whole};
        Source source = pieces(c.text, 1000);
        auto start = read_start(source, limits);
        ASSERT_TRUE(start) << c.text.substr(0, 20);
        EXPECT_EQ(start->whole, c.text.size() <= c.whole) << c.text.substr(0, 20);
        bool rest_read = false;
        Source rest = [&](std::span<char> into) {
            rest_read = true;
            return source(into);
        };
        bool whole = start->whole;
        auto read = read_payload(std::move(*start), rest, c.raw, limits);
        std::string outcome;
        if (!read)
            outcome = read.error().message;
        else if (const Bytes* bytes = std::get_if<Bytes>(&*read))
            outcome = shown(Json::binary(*bytes));
        else
            outcome = shown(std::get<Json>(*read));
        EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 20) << ", whole up to " << c.whole;
        // A value needs the text to its end; a failure may come before the rest is needed.
        if (whole || read) {
            EXPECT_EQ(rest_read, !whole) << c.text.substr(0, 20) << ", whole up to " << c.whole;
        }
    }
}

TEST(Payload, ASourceThatFailsIsReportedAsUnreadable) {
    int calls = 0;
    Source failing = [&calls](std::span<char> into) -> std::expected<std::size_t, std::string> {
        if (calls++ == 0) {
            into[0] = '[';
            return 1;
        }
        return std::unexpected(std::string("connection reset"));
    };
    for (bool raw : {false, true}) {
        calls = 0;
        auto read = read_payload(failing, raw);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, Kind::Unreadable);
        EXPECT_EQ(read.error().message, "could not be read: connection reset");
    }
    calls = 1;
    auto at_once = read_payload(failing, false);
    ASSERT_FALSE(at_once);
    EXPECT_EQ(at_once.error().kind, Kind::Unreadable);
}

}  // namespace
}  // namespace kv::platform::payload
