// URL parsing and serialisation after the WHATWG URL Standard, for absolute URLs: special and
// non-special schemes, opaque paths, percent-encoding sets, host normalisation for special
// schemes, default ports, IPv6 hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kv::url {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;    // serialised: lower-cased domain, "[v6]", IPv4 dotted
    std::optional<std::uint16_t> port;  // never the scheme's default
    std::string path;                   // serialised path ("/a/b", "" or an opaque path)
    bool opaque_path = false;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
};

// Parses an absolute URL; the error text says why the input is not one.
Result<Url> parse(std::string_view input);
std::string serialize(const Url& url);

// 80 for http and ws, 443 for https and wss, 21 for ftp; nothing for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
// The explicit port, else the scheme's default.
std::optional<std::uint16_t> port_or_default(const Url& url);

// Replaces the path as the URL's pathname setter does (percent-encoding it as a path).
void set_path(Url& url, std::string_view path);

}  // namespace kv::url
