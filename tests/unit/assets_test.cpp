/*
 * Checks the embedded asset table against the built frontend folder. Each file must appear under a
 * slash-prefixed key, be stored compressed and decode back to its exact bytes through Provider.
 * Damaged streams must decode to nothing, both through decompress and through a Provider built
 * over a one-entry table. The single global CSP hash is compared with one computed independently
 * by openssl, and Provider::page_hashes must list the global hashes before a page's own.
 */
#include "assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace kv::assets {
namespace {

// The pages as the build embeds them (the splash document names the ERP origin).
const std::filesystem::path DIST = std::filesystem::path(KV_BINARY_DIR) / "dist";

// Copies the characters as bytes so text read from disk can be compared with what Provider::get
// returns.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// The hash source of a file, computed by openssl rather than by the build's own generator.
std::string openssl_hash_source(const std::filesystem::path& file) {
    // base64 -A keeps the encoding on one line with no trailing newline, which would otherwise end
    // up inside the quoted source.
    std::string command =
        "openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64 -A";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string output;
    std::array<char, 256> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    // A non-zero exit is reported, but whatever output arrived is still wrapped and returned.
    EXPECT_EQ(pclose(pipe), 0) << "openssl failed";
    return "'sha256-" + output + "'";
}

// Linear search by exact key; a missing key records a failure and yields an empty span so the test
// can go on.
std::span<const std::uint8_t> stored(const Table& table, std::string_view key) {
    for (const Entry& entry : table.assets)
        if (entry.key == key) return entry.stored;
    ADD_FAILURE() << "no entry " << key;
    return {};
}

TEST(AssetTable, HoldsEveryFileOfTheFrontendFolderUnderItsKey) {
    std::set<std::string> files, keys;
    // directory_iterator does not recurse, so only top-level files of dist are compared, each as a
    // key like "/splash.js".
    for (const auto& file : std::filesystem::directory_iterator(DIST))
        files.insert("/" + file.path().filename().string());
    for (const Entry& entry : build_table().assets) keys.insert(std::string(entry.key));
    EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/shortcuts.css", "/shortcuts.html",
                                           "/splash.css", "/splash.js"}));
    // Comparing with the folder as well as with the fixed list catches a built file that the table
    // lacks.
    EXPECT_EQ(keys, files);
}

TEST(AssetTable, EveryEntryDecodesToItsFileAndIsStoredCompressed) {
    const Table table = build_table();
    const Provider provider(table);
    for (const Entry& entry : table.assets) {
        SCOPED_TRACE(std::string(entry.key));
        // substr(1) drops the leading slash, so "/index.html" is read from dist/index.html.
        auto file = test::read_file(DIST / std::string(entry.key).substr(1));
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(provider.get(entry.key), bytes_of(file));
        EXPECT_LT(entry.stored.size(), file.size());
        // Every call decodes into a fresh buffer of its own.
        EXPECT_EQ(provider.get(entry.key), provider.get(entry.key));
    }
}

TEST(AssetTable, KeysMatchExactly) {
    const Provider provider(build_table());
    // Lookup is exact: a missing slash, another case, a shorter suffix, a trailing space, a
    // doubled slash, an unknown name, the empty key and the bare root all miss.
    for (std::string_view key : {"index.html", "/Index.html", "/INDEX.HTML", "/index.htm",
                                 "/index.html ", "//index.html", "/missing.html", "", "/"}) {
        EXPECT_EQ(provider.get(key), std::nullopt) << key;
    }
}

TEST(AssetTable, AStreamThatDoesNotDecodeGivesNothing) {
    const Table table = build_table();
    const auto whole = stored(table, "/index.html");
    ASSERT_TRUE(decompress(whole));

    // A complete stream followed by one extra byte must be rejected, not decoded up to its end.
    std::vector<std::uint8_t> trailing(whole.begin(), whole.end());
    trailing.push_back(0);
    std::vector<std::uint8_t> bad_header(whole.begin(), whole.end());
    bad_header[0] = 0x11;  // a window-size field the format reserves
    const std::vector<std::uint8_t> not_brotli = bytes_of("<!doctype html>");
    struct Case {
        const char* name;
        std::span<const std::uint8_t> stream;
    };
    for (const Case& c :
         {Case{"empty", {}}, Case{"first byte only", whole.first(1)},
          Case{"cut in half", whole.first(whole.size() / 2)},
          Case{"last byte missing", whole.first(whole.size() - 1)}, Case{"trailing byte", trailing},
          Case{"reserved window size", bad_header}, Case{"plain text", not_brotli}}) {
        EXPECT_EQ(decompress(c.stream), std::nullopt) << c.name;
        // Wrapping each stream in a one-entry table shows that Provider::get passes the decode
        // failure on as nullopt.
        const Entry entry{"/index.html", c.stream};
        EXPECT_EQ(Provider(Table{std::span(&entry, 1), {}, {}}).get("/index.html"), std::nullopt)
            << c.name;
    }
}

TEST(AssetTable, TheGlobalHashIsTheSplashScriptsSha256) {
    const Table table = build_table();
    ASSERT_EQ(table.global_hashes.size(), 1u);
    EXPECT_EQ(table.global_hashes[0].kind, platform::CspHash::Kind::Script);
    const std::string expected = openssl_hash_source(DIST / "splash.js");
    // 53 is the 8 characters of "'sha256-", the 44 base64 characters of a 32-byte digest, and the
    // closing quote.
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_EQ(table.global_hashes[0].source, expected);

    std::set<std::string> pages;
    for (const PageHashList& list : table.page_hashes) {
        pages.insert(std::string(list.key));
        // Both HTML pages have a list, but an empty one, so each page ends up with only the global
        // hash.
        EXPECT_TRUE(list.hashes.empty()) << list.key;
    }
    EXPECT_EQ(pages, (std::set<std::string>{"/index.html", "/shortcuts.html"}));
}

TEST(AssetTable, PageHashesAreTheGlobalOnesThenThePagesOwn) {
    const HashEntry global[] = {{platform::CspHash::Kind::Script, "'sha256-global'"}};
    const HashEntry own[] = {{platform::CspHash::Kind::Style, "'sha256-own-style'"},
                             {platform::CspHash::Kind::Script, "'sha256-own-script'"}};
    const PageHashList lists[] = {{"/page.html", own}};
    const Provider provider(Table{{}, global, lists});

    auto sources = [&](std::string_view key) {
        std::vector<std::string> out;
        for (const auto& hash : provider.page_hashes(key)) out.push_back(hash.source);
        return out;
    };
    EXPECT_EQ(
        sources("/page.html"),
        (std::vector<std::string>{"'sha256-global'", "'sha256-own-style'", "'sha256-own-script'"}));
    // A key without its own list, even one that is not a page, still gets the global hashes.
    EXPECT_EQ(sources("/other.css"), (std::vector<std::string>{"'sha256-global'"}));
    EXPECT_EQ(provider.page_hashes("/page.html")[1].kind, platform::CspHash::Kind::Style);

    const Provider real(build_table());
    // splash.css has no list and the two pages have empty ones, so each key yields exactly the one
    // global hash.
    for (std::string_view key : {"/splash.css", "/index.html", "/shortcuts.html"}) {
        auto hashes = real.page_hashes(key);
        ASSERT_EQ(hashes.size(), 1u) << key;
        EXPECT_EQ(hashes[0].source, build_table().global_hashes[0].source) << key;
    }
}

}  // namespace
}  // namespace kv::assets
