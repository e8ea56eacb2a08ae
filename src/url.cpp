/*
 * Parses absolute URL strings into Url records and writes them back out. parse cleans the input
 * and reads the scheme, then parse_hierarchy picks one of five forms: file, special authority,
 * non-special "//" authority, host-less path or opaque path. An authority goes through
 * parse_authority and parse_host, which hands off to IPv6, domain/IPv4 or opaque-host handling.
 * Hierarchical paths go through parse_segments, which resolves dot segments into a Segments list
 * that join_path flattens. Query and fragment follow, each percent-encoded with its own set. Every
 * stored component is already in serialised form, so serialize only concatenates, and set_path
 * reuses the path helpers on an existing Url.
 */
#include "url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kv::url {
namespace {

using Segments = std::vector<std::string>;

// The delimiters that end a path: the start of the query and of the fragment.
constexpr std::string_view PATH_END = "?#";

// The characters each set encodes besides C0 controls and everything above "~".
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Only the extras are listed; percent_encode adds every byte below 0x20 and above 0x7E itself, so
// c0_control encodes just those. For example, "?" stays literal in a query or fragment but becomes
// "%3F" in a path segment or userinfo.
std::string_view encoded_extras(EncodeSet set) {
    switch (set) {
        case EncodeSet::c0_control:
            return "";
        case EncodeSet::fragment:
            return " \"<>`";
        case EncodeSet::query:
            return " \"#<>";
        case EncodeSet::special_query:
            return " \"#<>'";
        case EncodeSet::path:
            return " \"#<>?^`{}";
        case EncodeSet::userinfo:
            return " \"#<>?^`{}/:;=@[\\]|";
    }
    return "";
}

// Appends to `out` so callers can build one string from several pieces. Each encoded byte becomes
// "%" plus two upper-case hex digits: a space gives "%20", byte 0xE9 gives "%E9", and DEL (0x7F)
// is encoded as well.
void percent_encode(std::string& out, std::string_view in, EncodeSet set) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    const std::string_view extras = encoded_extras(set);
    for (const char ch : in) {
        // The unsigned cast makes bytes 0x80 to 0xFF compare above 0x7e instead of as negative
        // chars.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e || extras.find(ch) != std::string_view::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += ch;
        }
    }
}

std::string percent_encoded(std::string_view in, EncodeSet set) {
    std::string out;
    percent_encode(out, in, set);
    return out;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-hex character, so callers test for >= 0.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// "file" has no default port but is still special; every scheme with a default port is special
// too.
bool is_special(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// Always returns at least one part, so callers may call back() without checking. Edge or adjacent
// separators give empty parts: "a..b." splits into "a", "", "b", "".
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = s.find(separator, start)) != std::string_view::npos;
         start = end + 1) {
        parts.push_back(s.substr(start, end - start));
    }
    parts.push_back(s.substr(start));
    return parts;
}

// Tabs and newlines never count, wherever they are; parsing a whole URL also drops the
// surrounding C0 controls and spaces.
std::string clean_input(std::string_view input, bool trim) {
    // The <= 0x20 test covers both C0 controls and space.
    if (trim) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
            input.remove_prefix(1);
        }
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
            input.remove_suffix(1);
        }
    }
    std::string out;
    for (const char c : input) {
        // These are dropped even inside the text, so "ht\ntp:" reads as "http:".
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// ---- Hosts ----

std::optional<std::string> parse_ipv6(std::string_view input) {
    // Zero-filled, so pieces skipped by "::" need no further writes.
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // -1 marks the end, so that a NUL inside the brackets stays an error.
    const auto at = [&](std::size_t i) {
        return i < input.size() ? static_cast<int>(static_cast<unsigned char>(input[i])) : -1;
    };
    // A leading ":" is only valid as "::". It leaves piece 0 zero and marks the compression point
    // at piece 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        // A ninth piece makes the address too long.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" is refused. This branch is reached when the ":" that ended the
            // previous piece is followed by another ":".
            if (compress) return std::nullopt;
            ++p;
            // Trace of "1::2": piece 0 holds 1, this step sets piece and compress to 2, then "2"
            // lands in piece 2, giving piece == 3 for the swap step below.
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read per piece. A fifth digit is then neither ".", ":" nor
        // the end, so the checks below fail.
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) return std::nullopt;
            // Rewinds over the digits just read as hex, because they were the first decimal
            // number.
            p -= length;
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
                    ++p;
                }
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
                std::optional<unsigned> v4_piece;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    const unsigned digit = static_cast<unsigned>(at(p) - '0');
                    if (!v4_piece) {
                        v4_piece = digit;
                    } else if (*v4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *v4_piece = *v4_piece * 10 + digit;
                    }
                    if (*v4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            // Exactly four numbers are required; "1.2.3" fails here.
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single trailing ":" with nothing after it is an error.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        // The value fits in 16 bits because at most four hex digits were read.
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces written after the compression point to the end, walking from the back. For
    // "1::2", swaps = 3 - 2 = 1, so address[7] and address[2] trade places and the result is
    // 1,0,0,0,0,0,0,2.
    if (compress) {
        std::size_t swaps = piece - *compress;
        for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
            std::swap(address[piece], address[*compress + swaps - 1]);
        }
    } else if (piece != 8) {
        return std::nullopt;
    }

    // Canonical form: lower-case hex without leading zeros, the first longest run (of two or
    // more) of zero pieces written as "::".
    std::optional<std::size_t> run_start;
    // Starting at 1 means a lone zero piece is never compressed. The strict ">" keeps the first of
    // several equally long runs.
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > run_length) {
            run_start = i;
            run_length = j - i;
        }
        // Steps past a whole zero run at once, or one piece when the piece is non-zero.
        i = j == i ? i + 1 : j;
    }
    static constexpr std::string_view hex = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (run_start && i == *run_start) {
            // At index 0 the "::" supplies both colons. Elsewhere the previous piece already wrote
            // one ":", so one more makes "::". With 1,0,0,0,0,0,0,2 the output is "[1::2]".
            out += i == 0 ? "::" : ":";
            i += run_length - 1;
            continue;
        }
        std::string digits;
        // The loop runs at least once, so a zero piece prints "0". Digits are prepended, so 0x00ab
        // prints "ab" with no leading zeros.
        for (unsigned v = address[i]; v != 0 || digits.empty(); v >>= 4) {
            digits.insert(digits.begin(), hex[v & 0xf]);
        }
        out += digits;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Numbers may be written in decimal, octal ("0" prefix) or hex ("0x"); the value saturates
// well above 2^32 so that overlong inputs are still rejected as out of range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" alone leaves no digits and yields 0, the same as "0".
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    // With value capped at 2^40 and radix at most 16, value * radix cannot overflow 64 bits. Any
    // saturated value still fails the range check in parse_ipv4.
    constexpr std::uint64_t cap = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (const char c : s) {
        const int digit = hex_value(c);
        // A digit outside the radix fails: "08" is octal and "9a" is decimal, so both are
        // rejected.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = std::min(cap, value * radix + static_cast<unsigned>(digit));
    }
    return value;
}

bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split(domain, '.');
    // A single trailing dot is ignored, as in "1.2.3.4.". The empty string alone is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // An all-decimal last label counts even when it is too large. "a.999999999999" is therefore
    // sent to parse_ipv4 and rejected, not kept as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    // Otherwise the hex and octal forms count too, such as "0x7f".
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split(domain, '.');
    // One trailing dot is dropped, matching ends_in_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("invalid URL: invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const std::optional<std::uint64_t> n = parse_ipv4_number(part);
        if (!n) return fail("invalid URL: invalid IPv4 address");
        numbers.push_back(*n);
    }
    std::uint64_t ipv4 = numbers.back();
    // The last number fills all remaining bytes, so it must be below 256^(5 - n). For "127.1",
    // numbers are 127 and 1, and 1 < 2^24 passes.
    if (ipv4 >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail("invalid URL: invalid IPv4 address");
    }
    numbers.pop_back();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid URL: invalid IPv4 address");
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    return std::to_string(ipv4 >> 24) + '.' + std::to_string((ipv4 >> 16) & 0xff) + '.' +
           std::to_string((ipv4 >> 8) & 0xff) + '.' + std::to_string(ipv4 & 0xff);
}

std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Only a well-formed "%XX" is decoded; a "%" without two hex digits is copied as-is.
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
            hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// The explicit length keeps the trailing NUL in the set; a view built from the bare literal would
// stop at the NUL.
constexpr std::string_view FORBIDDEN_HOST{" #/:<>?@[\\]^|\0", 14};

Result<std::string> parse_domain(std::string_view input) {
    // Decoding first means encoded forbidden characters, such as "%2F", are caught by the checks
    // below.
    std::string domain = percent_decode(input);
    for (char& c : domain) {
        // Non-ASCII needs IDNA mapping, which the shell does without.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return fail("invalid URL: non-ASCII domains are not supported");
        }
        // Lower-casing makes "EXAMPLE.com" and "example.com" the same host.
        c = to_lower(c);
    }
    for (const std::string_view label : split(domain, '.')) {
        // Labels starting with "xn--" are refused with the same error as non-ASCII text.
        if (label.starts_with("xn--")) {
            return fail("invalid URL: non-ASCII domains are not supported");
        }
    }
    for (const char c : domain) {
        // Also rejects a "%" that survived decoding, C0 controls and DEL.
        if (static_cast<unsigned char>(c) < 0x20 || c == '%' || c == 0x7f ||
            FORBIDDEN_HOST.find(c) != std::string_view::npos) {
            return fail("invalid URL: forbidden code point in host");
        }
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

Result<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        std::optional<std::string> v6;
        // An opening "[" with no closing "]" is reported as an invalid IPv6 address.
        if (input.size() >= 2 && input.ends_with(']')) {
            v6 = parse_ipv6(input.substr(1, input.size() - 2));
        }
        if (!v6) return fail("invalid URL: invalid IPv6 address");
        return *v6;
    }
    // Only special hosts are decoded, lower-cased and IPv4-normalised. Non-special hosts keep
    // their case and only control and non-ASCII bytes are encoded.
    if (special) return parse_domain(input);
    if (input.find_first_of(FORBIDDEN_HOST) != std::string_view::npos) {
        return fail("invalid URL: forbidden code point in host");
    }
    return percent_encoded(input, EncodeSet::c0_control);
}

// ---- Authority ----

// `authority` runs from after the slashes to the first "/", "?", "#" (or "\" when special).
Status parse_authority(std::string_view authority, Url& url) {
    const bool special = is_special(url.scheme);
    // The last "@" ends the userinfo, so in "a@b@host" the username becomes "a%40b".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        // The first ":" splits username from password; any later colons go into the password as
        // "%3A".
        const std::size_t colon = userinfo.find(':');
        url.username = percent_encoded(userinfo.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos) {
            url.password = percent_encoded(userinfo.substr(colon + 1), EncodeSet::userinfo);
        }
        authority.remove_prefix(at + 1);
        if (authority.empty()) return fail("invalid URL: missing host");
    }

    std::optional<std::size_t> colon;
    bool in_brackets = false;
    // Colons inside brackets belong to an IPv6 host. In "[::1]:8080" the port colon is found at
    // index 5.
    for (std::size_t i = 0; i < authority.size() && !colon; ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) colon = i;
    }
    const std::string_view host_text = authority.substr(0, colon.value_or(authority.size()));
    if (host_text.empty() && (special || colon)) return fail("invalid URL: missing host");
    Result<std::string> host = parse_host(host_text, special);
    if (!host) return std::unexpected(host.error());
    url.host = std::move(*host);

    if (!colon) return {};
    const std::string_view port_text = authority.substr(*colon + 1);
    unsigned port = 0;
    // Checking after each digit keeps port far from overflow: "99999" fails at its fifth digit.
    // Any non-digit, including a sign, is refused.
    for (const char c : port_text) {
        if (!is_digit(c)) return fail("invalid URL: invalid port");
        port = port * 10 + static_cast<unsigned>(c - '0');
        if (port > 65535) return fail("invalid URL: port out of range");
    }
    if (!port_text.empty() && default_port(url.scheme) != port) {
        url.port = static_cast<std::uint16_t>(port);
    }
    return {};
}

// ---- Paths ----

bool is_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten(const Url& url, Segments& path) {
    // A drive letter is the root of a file path.
    if (url.scheme == "file" && path.size() == 1 && is_drive_letter(path[0]) && path[0][1] == ':') {
        return;
    }
    if (!path.empty()) path.pop_back();
}

// Splits `text` into segments, resolving "." and ".." as it goes; `text` starts at the first
// segment and ends where the path does.
void parse_segments(const Url& url, std::string_view text, Segments& path) {
    // Backslash separates segments only for special schemes.
    const std::string_view separators = is_special(url.scheme) ? "/\\" : "/";
    for (;;) {
        const std::size_t end = text.find_first_of(separators);
        const bool last = end == std::string_view::npos;
        // Encoding runs before the dot checks, so "%2E" and "%2e" are matched case-insensitively;
        // "." itself is never encoded by the path set.
        std::string segment = percent_encoded(text.substr(0, end), EncodeSet::path);
        if (is_double_dot(segment)) {
            shorten(url, path);
            // A final ".." or "." adds an empty segment, so "a/b/.." ends as "/a/" with its
            // trailing slash.
            if (last) path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) path.emplace_back();
        } else {
            // Only the first segment of a file path is normalised: "C|" becomes "C:".
            if (url.scheme == "file" && path.empty() && is_drive_letter(segment)) segment[1] = ':';
            path.push_back(std::move(segment));
        }
        if (last) return;
        // Skipping the separator on trailing text such as "a/" leaves an empty text, and the next
        // pass adds the empty last segment: "/a/".
        text.remove_prefix(end + 1);
    }
}

// The path as it follows a host (or stands alone in the path setter): one leading separator
// is dropped first.
void parse_path_start(const Url& url, std::string_view text, bool setter, Segments& path) {
    if (is_special(url.scheme)) {
        if (text.starts_with('/') || text.starts_with('\\')) text.remove_prefix(1);
        parse_segments(url, text, path);
        return;
    }
    if (text.empty()) {
        // In the setter, a non-special URL with no host gets the path "/"; otherwise an empty path
        // stays "".
        if (setter && !url.host) path.emplace_back();
        return;
    }
    // Only one slash is dropped, so "//x" keeps an empty first segment and joins back as "//x".
    if (text.starts_with('/')) text.remove_prefix(1);
    parse_segments(url, text, path);
}

// Each segment gets a leading "/", and an empty list gives "".
std::string join_path(const Segments& path) {
    std::string out;
    for (const std::string& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

// A space right before "?" or "#" is encoded so that the path still ends the same way when the
// query and fragment are dropped.
std::string parse_opaque_path(std::string_view text, bool followed_by_more) {
    std::string out;
    // For "a ?q" the path becomes "a%20" instead of "a ".
    if (followed_by_more && text.ends_with(' ')) {
        percent_encode(out, text.substr(0, text.size() - 1), EncodeSet::c0_control);
        out += "%20";
    } else {
        percent_encode(out, text, EncodeSet::c0_control);
    }
    return out;
}

// Everything after "scheme:" up to the query; returns the rest ("", "?..." or "#...").
Result<std::string_view> parse_hierarchy(std::string_view rest, Url& url) {
    const bool special = is_special(url.scheme);
    const auto is_slash = [&](std::string_view s) {
        return s.starts_with('/') || (special && s.starts_with('\\'));
    };
    Segments path;
    std::string_view path_text;
    bool after_host = false;

    if (url.scheme == "file") {
        url.host = "";
        path_text = rest;
        // Exactly two slashes of either kind start a file authority.
        if (is_slash(rest) && is_slash(rest.substr(1))) {
            const std::string_view host_and_path = rest.substr(2);
            const std::size_t end = host_and_path.find_first_of("/\\?#");
            const std::string_view host_text = host_and_path.substr(0, end);
            // "file://C:/x" is a drive letter, not a host: it stays in the path.
            path_text = host_and_path;
            if (!is_drive_letter(host_text)) {
                if (!host_text.empty()) {
                    Result<std::string> host = parse_host(host_text, true);
                    if (!host) return std::unexpected(host.error());
                    // "localhost" is stored as the empty host.
                    url.host = *host == "localhost" ? "" : std::move(*host);
                }
                path_text = host_and_path.substr(host_text.size());
                after_host = true;
            }
        } else if (is_slash(rest)) {
            // "file:/x" drops its single slash; "file:x" keeps the whole text as path.
            path_text = rest.substr(1);
        }
    } else if (special || rest.starts_with("//")) {
        while (special && is_slash(rest)) rest.remove_prefix(1);
        if (!special) rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
        if (Status status = parse_authority(rest.substr(0, end), url); !status) {
            return std::unexpected(status.error());
        }
        // The std::min clamps npos, giving empty path text when nothing follows the authority.
        path_text = rest.substr(std::min(end, rest.size()));
        after_host = true;
    } else if (rest.starts_with('/')) {
        // A non-special URL with one slash has no host: "foo:/a" gets the path "/a".
        path_text = rest.substr(1);
    } else {
        // Opaque path: in "mailto:x@y?s" the path is "x@y" and the remainder is "?s".
        const std::size_t end = rest.find_first_of(PATH_END);
        url.opaque_path = true;
        url.path = parse_opaque_path(rest.substr(0, end), end != std::string_view::npos);
        return rest.substr(std::min(end, rest.size()));
    }

    const std::size_t end = path_text.find_first_of(PATH_END);
    // The remainder is taken before path_text is cut down to the path alone.
    const std::string_view remainder = path_text.substr(std::min(end, path_text.size()));
    path_text = path_text.substr(0, end);
    if (after_host) {
        parse_path_start(url, path_text, false, path);
    } else {
        parse_segments(url, path_text, path);
    }
    url.path = join_path(path);
    return remainder;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::optional<std::uint16_t> port_or_default(const Url& url) {
    return url.port ? url.port : default_port(url.scheme);
}

Result<Url> parse(std::string_view raw) {
    const std::string input = clean_input(raw, true);
    std::string_view rest = input;

    Url url;
    const std::size_t colon = rest.find(':');
    const std::string_view scheme = rest.substr(0, colon);
    // The scheme must start with a letter and contain only letters, digits, "+", "-" and ".";
    // "1http:x" and input with no ":" both fail.
    if (colon == std::string_view::npos || scheme.empty() || !is_alpha(scheme[0]) ||
        scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789+-.") != std::string_view::npos) {
        return fail("invalid URL: missing scheme");
    }
    for (const char c : scheme) url.scheme += to_lower(c);
    rest.remove_prefix(colon + 1);

    Result<std::string_view> remainder = parse_hierarchy(rest, url);
    if (!remainder) return std::unexpected(remainder.error());
    rest = *remainder;

    if (rest.starts_with('?')) {
        const std::size_t hash = rest.find('#');
        // The length leaves out the "?" already skipped: for "?a=1#f", hash is 4 and substr(1, 3)
        // gives "a=1". When there is no "#", npos takes the rest.
        url.query =
            percent_encoded(rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                            is_special(url.scheme) ? EncodeSet::special_query : EncodeSet::query);
        // rest now holds "#..." or is empty.
        rest = rest.substr(std::min(hash, rest.size()));
    }
    if (rest.starts_with('#')) url.fragment = percent_encoded(rest.substr(1), EncodeSet::fragment);
    return url;
}

std::string serialize(const Url& url) {
    std::string out = url.scheme + ':';
    if (url.host) {
        out += "//";
        // Credentials appear only with a host, and ":password" only when a password is set.
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ':' + url.password;
            out += '@';
        }
        out += *url.host;
        if (url.port) out += ':' + std::to_string(*url.port);
    } else if (!url.opaque_path && url.path.starts_with("//")) {
        // Without "/." the first empty segment would read back as an empty host.
        out += "/.";
    }
    out += url.path;
    if (url.query) out += '?' + *url.query;
    if (url.fragment) out += '#' + *url.fragment;
    return out;
}

void set_path(Url& url, std::string_view path) {
    // Opaque paths are left unchanged.
    if (url.opaque_path) return;
    Segments segments;
    // No trimming here: only tabs and newlines are removed, so leading spaces stay and are encoded
    // as "%20".
    parse_path_start(url, clean_input(path, false), true, segments);
    url.path = join_path(segments);
}

}  // namespace kv::url
