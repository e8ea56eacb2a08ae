/*
 * Checks the generated application context and its helpers: the identity, the configured security
 * policy, the asset table, the permission check, the plugin settings and the default window icon,
 * then the policy rewrite for served pages, media types, package information and semantic version
 * parsing. built() creates the context once through run::inner, and every test shares it. The
 * death tests run the context builder on its own thread in a child process and match the exact
 * stderr text and exit code 101 that follow a panic, an exception or a failed thread start.
 */
#include "context.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "context_config.hpp"
#include "context_thread.hpp"
#include "platform/csp.hpp"
#include "platform/panic.hpp"
#include "semver.hpp"
#include "window_icon.hpp"

namespace kv::context {
namespace {

using nlohmann::json;

// The policy as configured. served_page_policy adds hashes to it, so expected results are derived
// from this text.
const std::string CONFIGURED_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self' ipc: ipc://localhost; object-src 'none'; "
    "base-uri 'self'; frame-ancestors 'none'";

// A function-local static builds the context on the first call only, so every test reads the same
// object and pays the build cost once.
const platform::Context& built() {
    static const platform::Context context = run::inner(assets::build_table());
    return context;
}

// Pixels are stored row by row, four bytes each in RGBA order, so the alpha of (x, y) is at offset
// (y*width + x)*4 + 3. For example, (1, 0) in a 32-wide image is byte 7.
int alpha(const platform::Image& image, int x, int y) {
    return image.rgba[(y * image.width + x) * 4 + 3];
}

// The permission check lets kv_zoom_in through for main with the given origin and refuses the same
// command for splash.
TEST(Context, CarriesTheIdentityAndThePolicy) {
    const platform::Context& context = built();
    EXPECT_EQ(context.product_name, "Kovarune");
    EXPECT_EQ(context.identifier, "com.kovarune.desktop");
    EXPECT_EQ(context.version, "0.1.0");
    EXPECT_EQ(context.content_security_policy, CONFIGURED_POLICY);
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/index.html"));
    ASSERT_TRUE(context.permission_check);
    EXPECT_TRUE(
        context.permission_check({"kv_zoom_in", "main", "main",
                                  platform::CallOrigin{false, "https://erp.example.com/app"}}));
    EXPECT_FALSE(context.permission_check(
        {"kv_zoom_in", "splash", "splash", platform::CallOrigin{true, ""}}));
}

// HTML pages get the first global hash added after script-src 'self'. The 17 is the length of
// "script-src 'self'", so replace swaps exactly that directive. Stylesheets and scripts get no
// policy at all.
TEST(Context, ServedPagesGetTheSplashScriptHashInScriptSrc) {
    const platform::Context& context = built();
    const std::string hash(assets::build_table().global_hashes[0].source);
    std::string expected = CONFIGURED_POLICY;
    expected.replace(expected.find("script-src 'self'"), 17, "script-src 'self' " + hash);
    for (std::string_view key : {"/index.html", "/shortcuts.html"})
        EXPECT_EQ(platform::served_page_policy(context, key), expected) << key;
    for (std::string_view key : {"/splash.css", "/splash.js", "/shortcuts.css"})
        EXPECT_EQ(platform::served_page_policy(context, key), std::nullopt) << key;
}

// An asset provider that serves no files but reports one style hash and two script hashes for any
// page, so the rewrite is tested apart from the real assets.
TEST(Context, PolicyGainsSelfAndMissingDirectivesForHashes) {
    struct HashOnly final : platform::AssetProvider {
        std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
        std::vector<platform::CspHash> page_hashes(std::string_view) const override {
            return {{platform::CspHash::Kind::Style, "'sha256-s'"},
                    {platform::CspHash::Kind::Script, "'sha256-a'"},
                    {platform::CspHash::Kind::Script, "'sha256-b'"}};
        }
    };
    struct Case {
        std::string configured, served;
    };
    // In the first case, a directive without 'self' gains it before the hashes, and the absent
    // style-src is appended with 'self' and its hash. In the second, extra spaces and empty
    // directives are dropped and the hashes go at the end of each directive. In the third, an
    // empty policy yields no policy, not one made of hashes alone.
    for (const Case& c : {
             Case{
                 "default-src 'none'; script-src https://cdn.example",
                 "default-src 'none'; script-src https://cdn.example 'self' 'sha256-a' 'sha256-b'; "
                 "style-src 'self' 'sha256-s'"},
             Case{" script-src 'self' ;;style-src  'self'  data: ",
                  "script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' data: 'sha256-s'"},
             Case{"", ""},
         }) {
        platform::Context context;
        context.content_security_policy = c.configured;
        context.assets = std::make_shared<HashOnly>();
        auto served = platform::served_page_policy(context, "/page.html");
        if (c.served.empty())
            EXPECT_EQ(served, std::nullopt);
        else
            EXPECT_EQ(served, c.served) << c.configured;
    }
}

// The media type follows the key's extension, and an unknown one falls back to
// application/octet-stream. Of these cases, only HTML carries a charset.
TEST(Context, MediaTypes) {
    for (auto [key, type] : {std::pair{"/index.html", "text/html; charset=utf-8"},
                             {"/splash.css", "text/css"},
                             {"/splash.js", "text/javascript"},
                             {"/blob", "application/octet-stream"}})
        EXPECT_EQ(platform::media_type(key), type) << key;
}

// Collecting the keys into a set makes any extra plugin key fail the comparison, not just a
// missing one.
TEST(Context, PluginSettingsAreDeepLinkAndOpenerOnly) {
    const json& settings = built().plugin_settings;
    std::set<std::string> keys;
    for (const auto& [key, value] : settings.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"deep-link", "opener"}));
    EXPECT_EQ(settings.at("deep-link"), json::parse(R"({"desktop": {"schemes": ["kovarune"]},
                              "mobile": [{"host": "erp.example.com", "pathPrefix": ["/"]}]})"));
    EXPECT_EQ(settings.at("opener"), json::object());
}

// A 32 by 32 RGBA icon is 4096 bytes. At each corner the corner pixel has alpha 3 and its two edge
// neighbours have 0, while the pixels two steps along each edge and one step diagonally inward are
// partly transparent.
TEST(Context, DefaultWindowIconIsTheRoundedBlueSquareWithTheMark) {
    const auto& icon = built().default_window_icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 4096u);
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(alpha(*icon, x, y), 3);
        int dx = x == 0 ? 1 : -1, dy = y == 0 ? 1 : -1;
        EXPECT_EQ(alpha(*icon, x + dx, y), 0);
        EXPECT_EQ(alpha(*icon, x, y + dy), 0);
        for (auto [px, py] : {std::pair{x + 2 * dx, y}, {x, y + 2 * dy}, {x + dx, y + dy}}) {
            EXPECT_GT(alpha(*icon, px, py), 0);
            EXPECT_LT(alpha(*icon, px, py), 255);
        }
    }
    // The white mark: its bounding box, centred; everything else opaque blue.
    int left = 32, right = -1, top = 32, bottom = -1;
    // Every fully opaque white pixel widens the mark's bounding box. Every other pixel, whatever
    // its alpha, must have the fixed background colour.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t* p = &icon->rgba[(y * 32 + x) * 4];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else {
                EXPECT_EQ((std::array{p[0], p[1], p[2]}),
                          (std::array<std::uint8_t, 3>{37, 99, 235}));
            }
        }
    // The mark spans 24 by 7 pixels. Across, 32 minus 24 leaves 8 columns, split evenly as left 4
    // and right 27 (31 minus 27 is 4). Down, 32 minus 7 leaves 25 rows, an odd number, so the top
    // and bottom margins may differ by one.
    EXPECT_EQ(right - left + 1, 24);
    EXPECT_EQ(bottom - top + 1, 7);
    EXPECT_EQ(left, 32 - 1 - right);
    EXPECT_LE(std::abs(top - (32 - 1 - bottom)), 1);
    // A pixel on the middle column two rows from the top, away from the corners, is fully opaque.
    EXPECT_EQ(alpha(*icon, 16, 2), 255);
}

// The version compares as five parts, with empty pre-release and build fields, and the authors
// field is empty.
TEST(Context, PackageInformation) {
    auto package = package_info();
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package->name, "Kovarune");
    EXPECT_EQ(package->version, (Version{0, 1, 0, "", ""}));
    EXPECT_EQ(package->authors, "");
    EXPECT_EQ(package->description,
              "Kovarune desktop shell \u2014 thin webview wrapper around the erp cloude ERP");
    EXPECT_EQ(package->package_name, "kv-desktop");
}

// Each accepted text must parse to the listed parts and print back to the same text. The rejected
// texts cover too few or too many parts, a leading zero, a non-digit, an empty number or
// identifier, a leading minus, and an empty pre-release or build after its separator.
TEST(Context, SemanticVersions) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    };
    for (const Case& c : {
             Case{"0.1.0", Version{0, 1, 0, "", ""}},
             Case{"10.20.30", Version{10, 20, 30, "", ""}},
             Case{"1.0.0-alpha.1", Version{1, 0, 0, "alpha.1", ""}},
             Case{"1.0.0-rc-1+build.7", Version{1, 0, 0, "rc-1", "build.7"}},
             Case{"1.0.0+exp.sha.5114f85", Version{1, 0, 0, "", "exp.sha.5114f85"}},
             Case{"0.1", std::nullopt},
             Case{"0.1.0.0", std::nullopt},
             Case{"01.1.0", std::nullopt},
             Case{"0.1.x", std::nullopt},
             Case{"0..1", std::nullopt},
             Case{"-1.0.0", std::nullopt},
             Case{"1.0.0-", std::nullopt},
             Case{"1.0.0-a..b", std::nullopt},
             Case{"1.0.0+", std::nullopt},
             Case{"", std::nullopt},
         }) {
        auto parsed = parse_version(c.text);
        if (!c.version) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, *c.version) << c.text;
        EXPECT_EQ(to_string(*parsed), c.text);
    }
}

// Death tests re-run the binary for the child, so no thread of an earlier test is around.
class ContextThreadDeathTest : public ::testing::Test {
  protected:
    // Setting the style in SetUp applies it to every death test of this fixture.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The fputs never runs: the panic ends the child with code 101 before on_context_thread returns.
// The output names the builder thread and this file's location, then gives the panic text and a
// fixed closing line.
TEST_F(ContextThreadDeathTest, APanicOfTheBuilderRunsTheHooksThenWritesTheFixedLine) {
    EXPECT_EXIT(
        {
            run::on_context_thread([]() -> platform::Context { kv::panic("no context today"); });
            std::fputs("start-up went on\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(101),
        "^thread 'generated-context-creation' panicked at [^\n]*context_test.cpp:[0-9]+:[0-9]+:\n"
        "no context today\n"
        "the generated context panicked during its creation\n$");
}

// A thrown exception is reported like a panic, with its what() text as the message.
TEST_F(ContextThreadDeathTest, AnExceptionInTheBuilderIsAPanic) {
    EXPECT_EXIT(
        {
            run::on_context_thread(
                []() -> platform::Context { throw std::runtime_error("bad data"); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(101),
        "panicked at [^\n]*\nbad data\nthe generated context panicked during its creation\n$");
}

// The address-space limit is the current size (the first statm field, in pages) times the page
// size, plus 2 MiB, so an 8 MiB stack cannot be mapped. The failed spawn is then a panic raised
// from context_thread.cpp.
TEST_F(ContextThreadDeathTest, AThreadWithoutItsStackEndsTheProcess) {
    EXPECT_EXIT(
        {
            // Leave the process too little address space for an 8 MiB stack.
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                2 * 1024 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            run::inner(assets::build_table());
            std::exit(0);
        },
        ::testing::ExitedWithCode(101),
        "thread '[^']*' panicked at [^\n]*context_thread\\.cpp:[0-9]+:[0-9]+:\n"
        "unable to create thread with 8MiB stack: [^\n]+\n$");
}

}  // namespace
}  // namespace kv::context
