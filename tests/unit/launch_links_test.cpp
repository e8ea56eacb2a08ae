/*
 * Checks the two steps that find deep links at launch. deep_link_schemes reads lowercased scheme
 * names from the desktop settings of the deep-link plugin, skipping anything malformed.
 * links_among keeps, in order, the arguments after the program path whose scheme is one of those
 * names and that the URL parser accepts.
 */
#include "platform/launch_links.hpp"

#include <gtest/gtest.h>

namespace kv::platform {
namespace {

using Strings = std::vector<std::string>;

TEST(LaunchLinks, SchemesComeFromTheDesktopSettingsOfTheDeepLinkPlugin) {
    auto settings = nlohmann::json::parse(R"({
        "deep-link": {"desktop": {"schemes": ["kovarune", "Kovarune-Dev", 7, "not a scheme"]},
                      "mobile": [{"host": "erp.example.com"}]},
        "opener": {}})");
    // Names are lowercased, while the number and the name containing a space are dropped. The
    // mobile settings play no part.
    EXPECT_EQ(deep_link_schemes(settings), (Strings{"kovarune", "kovarune-dev"}));
}

// Any missing level, or a value of the wrong JSON type at any level, yields no schemes instead of
// an error.
TEST(LaunchLinks, NoSchemesWithoutTheSettings) {
    EXPECT_EQ(deep_link_schemes(nlohmann::json::object()), Strings{});
    EXPECT_EQ(deep_link_schemes(nlohmann::json::parse(R"({"deep-link": {}})")), Strings{});
    EXPECT_EQ(deep_link_schemes(nlohmann::json::parse(R"({"deep-link": {"desktop": []}})")),
              Strings{});
    EXPECT_EQ(deep_link_schemes(
                  nlohmann::json::parse(R"({"deep-link": {"desktop": {"schemes": "kovarune"}}})")),
              Strings{});
    EXPECT_EQ(deep_link_schemes(nlohmann::json::array()), Strings{});
}

// The first argument is the program path and is skipped even when it looks like a link. Schemes
// match without regard to case, with or without "//". A bare scheme name, a longer scheme that
// shares the prefix and a path containing the scheme are not links.
TEST(LaunchLinks, OnlyArgumentsOfTheSchemesAfterTheProgramPathAreLinks) {
    Strings argv{
        "kovarune://program/path", "kovarune://sales/invoice/7", "--verbose",
        "https://example.com/",    "KOVARUNE:reports",           "kovarune",
        "kovarune-x://a",          "/home/user/kovarune://a",    "kovarune://c",
    };
    EXPECT_EQ(links_among(argv, {"kovarune"}),
              (Strings{"kovarune://sales/invoice/7", "KOVARUNE:reports", "kovarune://c"}));
}

// An argument is a link only when the shell's URL parser reads it as a URL: one it refuses
// would reach pages through the current link without ever opening a path.
TEST(LaunchLinks, OnlyArgumentsThatParseAsURLsAreLinks) {
    struct Case {
        std::string arg;
        bool link;
    };
    const Case cases[] = {
        {"kovarune://a/b", true},
        {"  kovarune://a/b", true},   // leading spaces are no part of a URL
        {"kovarune://a\tb/c", true},  // nor tabs or newlines anywhere
        {"kovarune:reports", true},
        {"kovarune://a:8080/x", true},
        {"kovarune://[::1]/x", true},
        {"kovarune://a b/x", false},
        {"kovarune://a:notaport/x", false},
        {"kovarune://a:99999/x", false},
        {"kovarune://[::1/x", false},
        {"kovarune://a<b/x", false},
        {"kovarune://a^b", false},
    };
    // Each argument is tried alone after a program path. An accepted link comes back exactly as
    // given, leading spaces and tabs included.
    for (const auto& [arg, link] : cases) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(links_among({"/usr/bin/kv-desktop", arg}, {"kovarune"}),
                  link ? Strings{arg} : Strings{});
    }
}

// An empty argument list, a program path alone or an empty scheme list each yield no links.
TEST(LaunchLinks, NoArgumentsOrNoSchemesGiveNoLinks) {
    EXPECT_EQ(links_among({}, {"kovarune"}), Strings{});
    EXPECT_EQ(links_among({"/usr/bin/kv-desktop"}, {"kovarune"}), Strings{});
    EXPECT_EQ(links_among({"/usr/bin/kv-desktop", "kovarune://a"}, {}), Strings{});
}

}  // namespace
}  // namespace kv::platform
