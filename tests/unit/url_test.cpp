/*
 * Tests the URL parser, serializer and path setter, using the URL class of a Node process run on
 * the machine as the reference. All cases go to Node in one script. For each input Node answers
 * either null, when construction throws, or the values of its getters. fields_of rebuilds that
 * same shape from a parsed Url so the two JSON objects can be compared whole. Further tests pin
 * the cases where the local Node is not followed, the error messages, set_path, and the default
 * ports.
 */
#include "url.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace kv::url {
namespace {

using nlohmann::json;

// Node's URL for each case ({"input"} and optionally a new "path"): null where it throws,
// else the fields its getters give.
json node_urls(const json& cases) {
    // The cases are embedded as a JSON literal, and the script writes one JSON array to stdout.
    // map keeps the answers in case order, so answer i belongs to input i.
    const std::string script = "const cases = " + cases.dump() + ";\n" + R"JS(
const results = cases.map(({input, path}) => {
  let u;
  try { u = new URL(input); } catch { return null; }
  if (path !== undefined) u.pathname = path;
  const {protocol, username, password, hostname, port, pathname, search, hash, href} = u;
  return {protocol, username, password, hostname, port, pathname, search, hash, href};
});
process.stdout.write(JSON.stringify(results));
)JS";
    // Parsing with no callback and exceptions turned off yields a discarded value rather than
    // throwing on bad output. A missing Node therefore fails the EXPECT below instead of ending
    // the whole run.
    const json results = json::parse(test::run_node(script), nullptr, false);
    EXPECT_TRUE(results.is_array() && results.size() == cases.size())
        << "node gave no answer for each case; it must be installed to run these tests";
    // Returning an empty array on failure makes the callers' size ASSERT fail before they index
    // into the results.
    return results.is_array() ? results : json::array();
}

json fields_of(const Url& url) {
    return {{"protocol", url.scheme + ':'},
            {"username", url.username},
            {"password", url.password},
            {"hostname", url.host.value_or("")},
            {"port", url.port ? std::to_string(*url.port) : ""},
            {"pathname", url.path},
            {"search", url.query && !url.query->empty() ? '?' + *url.query : ""},
            {"hash", url.fragment && !url.fragment->empty() ? '#' + *url.fragment : ""},
            {"href", serialize(url)}};
}

// Grouped by topic. Node throws on every input in the last group, so parse must reject each of
// them.
const std::vector<std::string> NODE_CASES = {
    // Non-special schemes, the shell's own among them.
    "kovarune:reports",
    "kovarune://sales/a b",
    "kovarune://sales:9000/x",
    "kovarune://",
    "kovarune://sales/invoice/7?x=1#top",
    "kovarune://home",
    "kovarune://home/",
    "kovarune:///a/b",
    "kovarune:/reports/daily",
    "kovarune://sales/?",
    "KOVARUNE://Sales/x",
    "kovarune:?x",
    "kovarune:#x",
    "kovarune://s/a\\b",
    "kovarune://sälj/ö?ä#å",
    "kovarune://a%20b/",
    "kovarune://[::1]:1/",
    "kovarune://h/p?q= \"'<>",
    "web+demo:/.//not-a-host/",
    "a+b-c.d:x",
    "about:blank",
    "mailto:x@y",
    "data:text/plain,hi",
    "data:text/plain,a b",
    "javascript:alert(1)",
    // Case, default ports, port forms.
    "HTTPS://ERP.Example.COM/Path",
    "https://h:443/",
    "http://h:80",
    "ws://h:80",
    "wss://h:443/x",
    "ftp://h:21",
    "https://h:8443",
    "https://h:00443/",
    "https://h:0/",
    "https://h:65535/",
    "http://h:/",
    // IPv6.
    "http://[::1]:8000/",
    "http://[2001:DB8::1]/",
    "http://[::ffff:127.0.0.1]/",
    "http://[1:0:0:2::3:0]/",
    "http://[0:0:1:0:0:0:0:1]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[::]/",
    // IPv4 and domains that look numeric.
    "http://0x7f.1/",
    "http://2130706433/",
    "http://0177.0.0.1/",
    "http://127.1/",
    "http://1.2.3.4./",
    "http://example.123abc/",
    "http://a%41.com/",
    // Userinfo.
    "https://user:pa ss@h/",
    "https://user@h/",
    "https://:pass@h/",
    "https://a:b@c:d@h/",
    "https://@h/",
    // Paths, queries, fragments.
    "https://h/?#",
    "https://h/p?#",
    "http://h?x",
    "http://h#x",
    "https://h/a/./b/../c",
    "https://h/a/%2e%2E/b/.",
    "https://h/../../x",
    "https:\\\\h\\p",
    "https:/h/p",
    "https:h/p",
    "https://h/a b\"c'd{}`|?q= \"'<>`#f \"<>`'\\{}",
    "\t https://h/a\tb\n \r",
    " \x01https://h/x\x1f",
    // Files.
    "file:///tmp/x",
    "file://localhost/etc",
    "file://Server.Example/share",
    "file:C:/x",
    "file:///C|/x/../..",
    "file://C:/x",
    "file:/tmp",
    "file:?x",
    // Failures.
    "",
    "not a url",
    "http://",
    "https://h:99999/",
    "https://h:8x/",
    "http://exa mple.com/",
    "http://ex^ample.com/",
    "http://a%25.com/",
    "kovarune://a b/",
    "/relative",
    "//host/x",
    "1http://h/",
    "kovarune://:80/",
    "http://user@/",
    "http://[1::2::3]/",
    "http://[::1/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[::1.2.3.256]/",
    "http://1.2.3.4.5/",
    "http://0x100000000/",
    "http://256.0.0.1/",
    "http://foo.0x/",
    "http://foo.09/",
};

// Each input must parse exactly when Node's constructor accepts it, give the same fields, and
// serialise to text that parses back to the same serialisation.
TEST(UrlTest, ParsesLikeNode) {
    json cases = json::array();
    for (const std::string& input : NODE_CASES) cases.push_back({{"input", input}});
    const json expected = node_urls(cases);
    ASSERT_EQ(expected.size(), NODE_CASES.size());

    for (std::size_t i = 0; i < NODE_CASES.size(); ++i) {
        SCOPED_TRACE("input: " + json(NODE_CASES[i]).dump());
        const Result<Url> url = parse(NODE_CASES[i]);
        if (expected[i].is_null()) {
            // gtest builds this message only when the expectation fails, that is when url holds a
            // value, so dereferencing it here is valid.
            EXPECT_FALSE(url.has_value()) << "parsed to " << serialize(*url);
            continue;
        }
        ASSERT_TRUE(url.has_value()) << url.error().message;
        EXPECT_EQ(fields_of(*url), expected[i]);
        // The serialisation reads back as itself.
        const Result<Url> again = parse(serialize(*url));
        ASSERT_TRUE(again.has_value()) << again.error().message;
        EXPECT_EQ(serialize(*again), serialize(*url));
    }
}

// Scheme and host are lowercased, while username and password keep their case. "/a/../b" resolves
// to "/b", and the non-default port 8443 is kept.
TEST(UrlTest, KeepsStructureOfParsedUrl) {
    const Result<Url> url = parse("HTTPS://Me:Pw@ERP.Example.COM:8443/a/../b?q#f");
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "Me");
    EXPECT_EQ(url->password, "Pw");
    EXPECT_EQ(url->host, "erp.example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/b");
    EXPECT_FALSE(url->opaque_path);
    EXPECT_EQ(url->query, "q");
    EXPECT_EQ(url->fragment, "f");

    // A scheme followed by no slash gives an opaque path with no host. Three slashes give a
    // present but empty host, which is distinct from nullopt.
    const Result<Url> opaque = parse("kovarune:reports");
    ASSERT_TRUE(opaque.has_value()) << opaque.error().message;
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->host, std::nullopt);
    EXPECT_EQ(opaque->path, "reports");

    const Result<Url> empty_host = parse("kovarune:///a");
    ASSERT_TRUE(empty_host.has_value()) << empty_host.error().message;
    EXPECT_EQ(empty_host->host, "");
    EXPECT_FALSE(empty_host->opaque_path);
}

// Where the URL engine of the Node on this machine lags behind or slips: "^" is encoded in
// paths; a space right before the query or fragment of an opaque path is encoded; a final ".."
// leaves an empty segment behind in every scheme; only a bare drive letter stops "..".
TEST(UrlTest, FollowsRulesWhereLocalNodeDiffers) {
    // Each pair is an input and the href it must serialise to, as the comment above describes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h/a^b", "https://h/a%5Eb"},
        {"kovarune://h/^", "kovarune://h/%5E"},
        {"data:text/plain, hi #x", "data:text/plain, hi%20#x"},
        {"sc:a  ?q", "sc:a %20?q"},
        {"sc:a b", "sc:a b"},
        {"kovarune://sales/a/..", "kovarune://sales/"},
        {"kovarune:/a/%2e%2e", "kovarune:/"},
        {"file:///h:1/../", "file:///"},
        {"file:///h:/../", "file:///h:/"},
    };
    for (const auto& [input, href] : cases) {
        const Result<Url> url = parse(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error().message;
        EXPECT_EQ(serialize(*url), href);
    }
}

// Each failure reason has a fixed message. The last three show that both raw and percent-encoded
// non-ASCII domains, and punycode labels too, are refused.
TEST(UrlTest, SaysWhyInputIsNoUrl) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "invalid URL: missing scheme"},
        {"not a url", "invalid URL: missing scheme"},
        {"/relative", "invalid URL: missing scheme"},
        {"http://", "invalid URL: missing host"},
        {"http://user@/", "invalid URL: missing host"},
        {"https://h:99999/", "invalid URL: port out of range"},
        {"https://h:8x/", "invalid URL: invalid port"},
        {"http://exa mple.com/", "invalid URL: forbidden code point in host"},
        {"kovarune://a<b/", "invalid URL: forbidden code point in host"},
        {"http://[::1/", "invalid URL: invalid IPv6 address"},
        {"http://256.0.0.1/", "invalid URL: invalid IPv4 address"},
        // Internationalised domains are refused rather than mapped.
        {"http://ÉX.com/", "invalid URL: non-ASCII domains are not supported"},
        {"http://%C3%A9.com/", "invalid URL: non-ASCII domains are not supported"},
        {"https://xn--nxasmq6b.com/", "invalid URL: non-ASCII domains are not supported"},
    };
    for (const auto& [input, message] : cases) {
        const Result<Url> url = parse(input);
        // As above, the message is only evaluated when url unexpectedly holds a value.
        ASSERT_FALSE(url.has_value()) << input << " parsed to " << serialize(*url);
        EXPECT_EQ(url.error().message, message) << input;
    }
}

// Node's pathname setter is the reference for set_path, covering empty paths, dot segments,
// backslashes, stray "?" and "#", tabs and newlines, and an opaque path.
TEST(UrlTest, SetsPathLikeNode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h/?q=1#f", "/login"},
        {"kovarune://sales/a?x#y", "/b c"},
        {"kovarune://sales/a", "b/./c/.."},
        {"kovarune://sales", ""},
        {"kovarune:/x", ""},
        {"kovarune:/x", "//y"},
        {"https://h/x", ""},
        {"https://h/x", "a\\b/../c?d#e"},
        {"https://h/x", "/a\tb\n"},
        {"file:///x", "C|/../.."},
        {"mailto:x@y", "/z"},
    };
    // Adding "path" makes the script assign pathname after construction, so Node performs the same
    // change that set_path does.
    json node_cases = json::array();
    for (const auto& [input, path] : cases)
        node_cases.push_back({{"input", input}, {"path", path}});
    const json expected = node_urls(node_cases);
    ASSERT_EQ(expected.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first + " with path " + json(cases[i].second).dump());
        Result<Url> url = parse(cases[i].first);
        ASSERT_TRUE(url.has_value()) << url.error().message;
        set_path(*url, cases[i].second);
        EXPECT_EQ(fields_of(*url), expected[i]);
    }
}

// set_path replaces only the path. In a non-special scheme with a host, the space becomes %20. An
// opaque path such as "kovarune:reports" is left as it was.
TEST(UrlTest, SetPathKeepsQueryAndFragment) {
    Result<Url> url = parse("https://h/?q=1#f");
    ASSERT_TRUE(url.has_value()) << url.error().message;
    set_path(*url, "/login");
    EXPECT_EQ(serialize(*url), "https://h/login?q=1#f");

    Result<Url> own = parse("kovarune://sales/a?x#y");
    ASSERT_TRUE(own.has_value()) << own.error().message;
    set_path(*own, "/b c");
    EXPECT_EQ(serialize(*own), "kovarune://sales/b%20c?x#y");

    Result<Url> opaque = parse("kovarune:reports");
    ASSERT_TRUE(opaque.has_value()) << opaque.error().message;
    set_path(*opaque, "/other");
    EXPECT_EQ(serialize(*opaque), "kovarune:reports");
}

// default_port is case-sensitive: "HTTP" has none, so it expects the lowercased scheme that parse
// stores. file and non-special schemes have none.
TEST(UrlTest, DefaultPorts) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> defaults = {
        {"http", 80},
        {"ws", 80},
        {"https", 443},
        {"wss", 443},
        {"ftp", 21},
        {"file", std::nullopt},
        {"kovarune", std::nullopt},
        {"HTTP", std::nullopt},
    };
    for (const auto& [scheme, port] : defaults) EXPECT_EQ(default_port(scheme), port) << scheme;

    // port_or_default gives the explicit port when there is one, otherwise the scheme's default.
    // With neither, as for file and a non-special scheme without a port, it gives nullopt.
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> effective = {
        {"https://h/", 443},
        {"https://h:443/", 443},
        {"https://h:8443/", 8443},
        {"http://h/", 80},
        {"kovarune://sales:9000/", 9000},
        {"kovarune://sales/", std::nullopt},
        {"file:///x", std::nullopt},
    };
    for (const auto& [input, port] : effective) {
        const Result<Url> url = parse(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error().message;
        EXPECT_EQ(port_or_default(*url), port) << input;
    }
}

}  // namespace
}  // namespace kv::url
