/*
 * Tests how an ERP base URL becomes a probe address, and the network monitor. The scheme and host
 * are lowercased, and an explicit port wins over the scheme default (http 80, https and wss 443,
 * ftp 21). An unknown scheme without a port, or a non-URL, gives no address. The `Monitor` fixture
 * runs a fake app in a temporary directory with a scripted clock. `network::spawn` probes
 * repeatedly, emits null-payload online/offline events on the first result and on each change, and
 * logs every result to stderr and data/kv-desktop.log.
 */
#include <gtest/gtest.h>

#include "network.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;

TEST(ErpHostPort, UsesTheExplicitPortElseTheSchemeDefault) {
    struct Case {
        std::string_view base;
        std::optional<std::string> address;
    } cases[] = {
        {"https://erp.example.com", "erp.example.com:443"},
        {"https://erp.example.com:8443/app", "erp.example.com:8443"},
        {"http://erp.example.com/", "erp.example.com:80"},
        {"HTTP://ERP.Example.com:80", "erp.example.com:80"},
        {"wss://erp.example.com", "erp.example.com:443"},
        {"ftp://files.example.com", "files.example.com:21"},
        {"http://[::1]:8000/", "[::1]:8000"},
        {"http://127.0.0.1", "127.0.0.1:80"},
        {"custom://erp.example.com", std::nullopt},
        {"custom://erp.example.com:7000", "erp.example.com:7000"},
        {"mailto:someone@example.com", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        auto address = network::erp_host_port(c.base);
        // The optional address is compared through its text form; IPv6 hosts keep their brackets
        // there.
        EXPECT_EQ(address ? std::optional(address->text()) : std::nullopt, c.address) << c.base;
    }
}

struct Monitor : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<fake::FakeApp> app = test::app_in(dir.path());
    // Shutting the app down ends the monitor's repeating probe before the temporary directory goes
    // away.
    ~Monitor() override { app->shut_down(); }
    std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const auto& e : app->emitted()) {
            // Every monitor event must carry a null payload; only the event names are returned.
            EXPECT_TRUE(e.payload.is_null());
            names.push_back(e.event);
        }
        return names;
    }
};

TEST_F(Monitor, EmitsTheFirstResultAndThenOnlyChanges) {
    // Scripts five probe results, each lasting 20 ms: online, online, offline, offline, online.
    for (bool online : {true, true, false, false, true}) app->clock().script_probe({online, 20ms});
    network::spawn(app, "https://erp.example.com");
    app->clock().advance(20ms);
    EXPECT_EQ(events(), std::vector<std::string>{"kv://network-online"});
    // 15 s after each probe has ended, not at a fixed rate.
    app->clock().advance(15s - 1ms);
    EXPECT_EQ(app->clock().probes().size(), 1u);
    app->clock().advance(1ms);
    EXPECT_EQ(app->clock().probes().size(), 2u);
    // Covers the rest of probe 2 plus three 15 s waits and their 20 ms probes, so all five
    // scripted probes run.
    app->clock().advance(20ms + 3 * (15s + 20ms));
    EXPECT_EQ(events(), (std::vector<std::string>{"kv://network-online", "kv://network-offline",
                                                  "kv://network-online"}));
    // Every probe is logged, repeats included, while events fire only on changes.
    std::string expected;
    for (auto word : {"ONLINE", "ONLINE", "OFFLINE", "OFFLINE", "ONLINE"})
        expected +=
            std::string("[kv-desktop] Network probe to erp.example.com:443: ") + word + "\n";
    EXPECT_EQ(app->stderr_text(), expected);
    auto log = test::read_file(dir.path() / "data" / "kv-desktop.log");
    EXPECT_EQ(log, expected);
    for (const auto& probe : app->clock().probes()) {
        EXPECT_EQ(probe.host, "erp.example.com");
        EXPECT_EQ(probe.port, 443);
        EXPECT_EQ(probe.timeout, 3s);
    }
}

// A first offline result is emitted just like a first online one.
TEST_F(Monitor, AFirstOfflineResultIsEmittedToo) {
    network::spawn(app, "http://[::1]:8000/");
    app->clock().run_ready();
    EXPECT_EQ(events(), std::vector<std::string>{"kv://network-offline"});
    ASSERT_EQ(app->clock().probes().size(), 1u);
    // The probe gets the bare IPv6 host "::1", while the log line shows the bracketed address.
    EXPECT_EQ(app->clock().probes()[0].host, "::1");
    EXPECT_EQ(app->stderr_text(), "[kv-desktop] Network probe to [::1]:8000: OFFLINE\n");
}

// No derivable port means no probe, no event and no log line, even after 60 s.
TEST_F(Monitor, ABaseUrlWithoutPortStartsNothing) {
    network::spawn(app, "custom://erp.example.com");
    network::spawn(app, "not a url");
    app->clock().advance(60s);
    EXPECT_TRUE(app->clock().probes().empty());
    EXPECT_TRUE(app->emitted().empty());
    EXPECT_TRUE(app->stderr_text().empty());
}

}  // namespace
}  // namespace kv
