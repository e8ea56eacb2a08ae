#include "platform/deep_link_plugin.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kv::platform {
namespace {

using fake::FakeApp;
using Strings = std::vector<std::string>;

struct Recorder {
    std::vector<Strings> events;
    OpenUrlHandler handler() {
        return [this](const AppHandle&, const Strings& urls) { events.push_back(urls); };
    }
};

TEST(DeepLinkPlugin, TheLaunchLinksWaitForTheCallbackAndArriveOnceAsOneEvent) {
    auto app = FakeApp::create();
    DeepLinkPlugin plugin({"kovarune"},
                          {"/usr/bin/kv-desktop", "kovarune://a/b", "--verbose", "kovarune://c"});
    plugin.deliver_launch_links(app);  // no callback yet: kept
    Recorder recorder;
    plugin.set_handler(recorder.handler());
    plugin.deliver_launch_links(app);
    plugin.deliver_launch_links(app);
    EXPECT_EQ(recorder.events, (std::vector<Strings>{{"kovarune://a/b", "kovarune://c"}}));
}

TEST(DeepLinkPlugin, ALaunchWithoutLinksDeliversNothing) {
    auto app = FakeApp::create();
    DeepLinkPlugin plugin({"kovarune"}, {"/usr/bin/kv-desktop", "--verbose", "https://x.example/"});
    Recorder recorder;
    plugin.set_handler(recorder.handler());
    plugin.deliver_launch_links(app);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(plugin.current(), std::nullopt);
}

TEST(DeepLinkPlugin, TheCurrentLinkIsTheLastOneReceivedFromAnyLaunch) {
    auto app = FakeApp::create();
    DeepLinkPlugin plugin({"kovarune"}, {"/usr/bin/kv-desktop", "kovarune://a", "kovarune://b"});
    EXPECT_EQ(plugin.current(), std::nullopt) << "not received before it is delivered";
    Recorder recorder;
    plugin.set_handler(recorder.handler());
    plugin.deliver_launch_links(app);
    EXPECT_EQ(plugin.current(), std::optional<std::string>("kovarune://b"));

    plugin.note_later_launch({"/usr/bin/kv-desktop", "--verbose"});
    EXPECT_EQ(plugin.current(), std::optional<std::string>("kovarune://b"))
        << "a launch without links changes nothing";
    plugin.note_later_launch({"kovarune://program", "KOVARUNE://x", "https://y.example/"});
    EXPECT_EQ(plugin.current(), std::optional<std::string>("KOVARUNE://x"));
    EXPECT_EQ(recorder.events.size(), 1u) << "later launches reach the shell by hand-over only";
}

TEST(DeepLinkPlugin, WithoutSchemesNothingIsALink) {
    auto app = FakeApp::create();
    DeepLinkPlugin plugin({}, {"/usr/bin/kv-desktop", "kovarune://a"});
    Recorder recorder;
    plugin.set_handler(recorder.handler());
    plugin.deliver_launch_links(app);
    plugin.note_later_launch({"/usr/bin/kv-desktop", "kovarune://b"});
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(plugin.current(), std::nullopt);
}

}  // namespace
}  // namespace kv::platform
