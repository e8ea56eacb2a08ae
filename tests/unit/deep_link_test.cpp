#include <gtest/gtest.h>

#include "deep_link.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using fake::FakeApp;

std::vector<platform::Json> deep_links(const FakeApp& app) {
    std::vector<platform::Json> links;
    for (const auto& emitted : app.emitted()) {
        EXPECT_EQ(emitted.event, "kv://deep-link");
        links.push_back(emitted.payload);
    }
    return links;
}

TEST(DeepLinkNormalize, GivesTheInAppPathOfEveryLinkOfTheScheme) {
    struct Case {
        std::string_view link;
        std::optional<std::string> path;
    } cases[] = {
        {"kovarune://sales/invoice/7?x=1#top", "/sales/invoice/7?x=1#top"},
        {"kovarune://home", "/home"},
        {"kovarune://home/", "/home"},
        {"kovarune://home/a/", "/home/a/"},
        {"kovarune:///a/b", "/a/b"},
        {"kovarune:/reports/daily", "/reports/daily"},
        {"kovarune:reports", "/reports"},
        {"kovarune://", "/"},
        {"kovarune://sales/?", "/sales?"},
        {"kovarune://sales:9000/x", "/sales/x"},
        {"kovarune://sales/a b", "/sales/a%20b"},
        {"kovarune://sales#", "/sales#"},
        {"kovarune://user:secret@sales/x", "/sales/x"},
        {"KOVARUNE://home", "/home"},
        {"https://erp.example.com/sales", std::nullopt},
        {"kovarunex://home", std::nullopt},
        {"mailto:help@example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = url::parse(c.link);
        ASSERT_TRUE(parsed) << c.link;
        EXPECT_EQ(deep_link::normalize(*parsed), c.path) << c.link;
    }
}

TEST(DeepLinkArgv, EmitsTheLinksAfterTheProgramPathInOrder) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<platform::Json> paths;
    } cases[] = {
        {{"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose", "kovarune://c"}, {"/a/b", "/c"}},
        {{"/usr/bin/kv-desktop"}, {}},
        {{"kovarune://program-path", "kovarune://x"}, {"/x"}},
        {{"/usr/bin/kv-desktop", "", "not a url", "https://erp.example.com/", "kovarune:"}, {"/"}},
    };
    for (const auto& c : cases) {
        auto app = FakeApp::create();
        deep_link::emit_from_argv(app, c.argv);
        EXPECT_EQ(deep_links(*app), c.paths) << c.argv.size() << " arguments";
    }
}

TEST(DeepLinkOpenUrl, EmitsOneEventPerLinkOfTheEvent) {
    auto app = FakeApp::create();
    deep_link::register_handler(app);
    EXPECT_EQ(app->operations(), std::vector<std::string>{"on_open_url"});
    app->open_urls({"kovarune://x", "https://erp.example.com/y"});
    app->open_urls({"kovarune://a?q=1", "no url", "kovarune:/b#c"});
    EXPECT_EQ(deep_links(*app), (std::vector<platform::Json>{"/x", "/a?q=1", "/b#c"}));
}

TEST(DeepLinkOpenUrl, ARefusedRegistrationIsIgnored) {
    auto app = FakeApp::create();
    app->fail_next_app("on_open_url", "scheme not registered");
    deep_link::register_handler(app);
    app->open_urls({"kovarune://x"});
    EXPECT_TRUE(app->emitted().empty());
    EXPECT_TRUE(app->stderr_text().empty());
}

}  // namespace
}  // namespace kv
