/*
 * Tests crash reporting against a loopback collector that serves plain HTTP or TLS on a background
 * thread. crash_report::start installs a panic hook that posts a JSON event to the endpoint and
 * then calls the hook that was in place before, and reporting stops once its guard is released.
 * Other tests check whether send accepts, refuses or cannot reach an endpoint, that TLS needs a
 * trusted certificate, and that start_if_usable turns down an unusable endpoint with one stderr
 * line. The openssl tool creates a self-signed certificate once per process.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <nlohmann/json.hpp>

#include "crash_report_init.hpp"

namespace kv {
namespace {

// A certificate for 127.0.0.1 that no system trusts, made once per test run.
struct TestCertificate {
    // The process id in the directory name keeps test processes running at the same time from
    // sharing files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv-crash-tls-" + std::to_string(::getpid()));
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    TestCertificate() {
        std::filesystem::create_directories(dir);
        std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    ~TestCertificate() { std::filesystem::remove_all(dir); }
};

// The certificate is created on the first call and kept until exit, so every TLS test shares one
// key pair.
const TestCertificate& certificate() {
    static TestCertificate made;
    return made;
}

// A loopback endpoint, plain or over TLS, that answers each request with `status` and hands
// back the bodies.
class Collector {
  public:
    // Binding to port 0 lets the system pick a free loopback port, which is read back through
    // local_endpoint. The loop handles one connection at a time, and a failed TLS handshake is
    // counted before it waits for the next connection.
    explicit Collector(int status, bool tls = false)
        : tls_(tls), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
        if (tls_) {
            ssl_.use_certificate_chain_file(certificate().cert);
            ssl_.use_private_key_file(certificate().key, asio::ssl::context::pem);
        }
        thread_ = std::thread([this, status] {
            for (;;) {
                asio::ip::tcp::socket socket(io_);
                asio::error_code error;
                acceptor_.accept(socket, error);
                if (error || stopping_) return;
                if (!tls_) {
                    serve(socket, status);
                    continue;
                }
                asio::ssl::stream<asio::ip::tcp::socket&> secure(socket, ssl_);
                secure.handshake(asio::ssl::stream_base::server, error);
                if (error) {
                    ++refused_handshakes_;
                    continue;
                }
                serve(secure, status);
            }
        });
    }
    ~Collector() {
        // The flag is set before the connect, which wakes the blocking accept so the loop sees it
        // and returns. Without that, join would wait forever.
        stopping_ = true;
        asio::error_code ignored;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    // The fixed path and query let tests check that they reach the request line unchanged.
    std::string endpoint() const {
        return std::string(tls_ ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
               "/api/1/store?k=v";
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int refused_handshakes() const { return refused_handshakes_; }

  private:
    // Reads up to the blank line that ends the headers, then reads the body by Content-Length.
    // read_until may already hold part of the body, so only the rest is read. For example, headers
    // ending at 120 with a length of 30 and 130 bytes buffered read 20 more.
    template <class Stream>
    void serve(Stream& stream, int status) {
        asio::error_code error;
        asio::streambuf buffer;
        asio::read_until(stream, buffer, "\r\n\r\n", error);
        if (error) return;
        std::string head{asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data())};
        auto header_end = head.find("\r\n\r\n") + 4;
        auto length_at = head.find("Content-Length: ");
        std::size_t length = std::stoul(head.substr(length_at + 16));
        if (buffer.size() < header_end + length)
            asio::read(stream, buffer, asio::transfer_exactly(header_end + length - buffer.size()),
                       error);
        std::string all{asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data())};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(all.substr(0, header_end));
            bodies_.push_back(all.substr(header_end, length));
        }
        // Every answer carries the given status and an empty body, and closes the connection.
        std::string answer = "HTTP/1.1 " + std::to_string(status) +
                             " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        asio::write(stream, asio::buffer(answer), error);
    }

    bool tls_;
    asio::io_context io_;
    asio::ssl::context ssl_{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    // These are atomic because the loop thread and the test thread both touch them.
    std::atomic<bool> stopping_{false};
    std::atomic<int> refused_handshakes_{0};
    // Guards requests_ and bodies_, which the loop thread appends to while the test thread copies
    // them.
    std::mutex mutex_;
    std::vector<std::string> requests_, bodies_;
};

// current() here records this file, which the test checking the event's location relies on.
PanicInfo sample() {
    return PanicInfo{"it broke", std::source_location::current(), "main"};
}

TEST(CrashReport, WithoutAnEndpointNothingStarts) {
    EXPECT_FALSE(crash_report_init().has_value());
    EXPECT_EQ(env_label(), "development");
    auto options = crash_report_options();
    EXPECT_EQ(options.release, "kv-desktop@0.0.0");
    EXPECT_EQ(options.release.size(), 16u);
    EXPECT_TRUE(options.attach_stacktrace);
    EXPECT_FALSE(options.send_default_pii);
}

// A recording hook is installed first, so it becomes the previous hook that start chains to. The
// test takes the chained hook out to call it and sets it back before the guard's scope ends.
// Afterwards a panic reaches only the recording hook: the collector still has one body, and the
// previous hook has seen two.
TEST(CrashReport, ReportsEachPanicBeforeThePreviousHookUntilReleased) {
    Collector collector(200);
    std::vector<std::string> previous_saw;
    PanicHook original = take_panic_hook();
    set_panic_hook([&](const PanicInfo& info) { previous_saw.push_back(*info.message); });
    {
        auto guard = crash_report::start(collector.endpoint(), crash_report_options());
        auto hook = take_panic_hook();
        hook(sample());
        ASSERT_EQ(collector.bodies().size(), 1u);
        EXPECT_EQ(previous_saw.size(), 1u);
        auto event = nlohmann::json::parse(collector.bodies()[0]);
        EXPECT_EQ(event["release"], "kv-desktop@0.0.0");
        EXPECT_EQ(event["environment"], "development");
        EXPECT_EQ(event["message"], "it broke");
        EXPECT_TRUE(
            event["location"].get<std::string>().starts_with("tests/unit/crash_report_test.cpp:"));
        EXPECT_TRUE(collector.requests()[0].starts_with("POST /api/1/store?k=v HTTP/1.1\r\n"));
        set_panic_hook(hook);
    }
    auto hook = take_panic_hook();
    hook(sample());
    EXPECT_EQ(collector.bodies().size(), 1u);  // released: no more reports
    EXPECT_EQ(previous_saw.size(), 2u);
    set_panic_hook(original);
}

// A 200 answer counts as taken. A 500, a closed port and text that is not a URL all give false.
TEST(CrashReport, SendSaysWhetherTheEndpointTookIt) {
    Collector accepting(200), refusing(500);
    EXPECT_TRUE(crash_report::send(accepting.endpoint(), "{}"));
    EXPECT_FALSE(crash_report::send(refusing.endpoint(), "{}"));
    EXPECT_FALSE(crash_report::send("https://127.0.0.1:1/", "{}"));
    EXPECT_FALSE(crash_report::send("not a url", "{}"));
}

// Without the certificate passed as trusted, verification of the self-signed certificate fails and
// the collector counts a refused handshake. With it, only the second body arrives.
TEST(CrashReport, GoesOverTlsOnlyToAnEndpointWhoseCertificateIsTrusted) {
    Collector secure(200, true);
    EXPECT_FALSE(crash_report::send(secure.endpoint(), "{\"untrusted\":1}"));
    EXPECT_TRUE(crash_report::send(secure.endpoint(), "{\"trusted\":1}", certificate().cert));
    // One connection at a time: the first was turned away before the second was taken.
    EXPECT_EQ(secure.refused_handshakes(), 1);
    ASSERT_EQ(secure.bodies(), std::vector<std::string>{"{\"trusted\":1}"});
    EXPECT_TRUE(secure.requests()[0].starts_with("POST /api/1/store?k=v HTTP/1.1\r\n"));
    EXPECT_NE(secure.requests()[0].find("Content-Type: application/json\r\n"), std::string::npos);
}

// Only http and https URLs are usable. For any other, start_if_usable returns no guard and writes
// exactly one stderr line: a fixed prefix, then the endpoint and the reason. Usable endpoints stay
// silent. At the end of each round the original hook is set back and taken again, so every case
// starts from the same hook.
TEST(CrashReport, AnEndpointThatCannotBeUsedIsReportedOnceAndStartsNothing) {
    struct Case {
        std::string endpoint;
        std::string reason;  // empty: usable
    };
    const std::vector<Case> cases{
        {"https://reports.example.com/api/1/store", ""},
        {"http://127.0.0.1:9/x", ""},
        {"ftp://reports.example.com/", "only https:// and http:// endpoints can take reports"},
        {"file:///tmp/reports", "only https:// and http:// endpoints can take reports"},
        {"not a url", "not a URL: "},
        {"", "not a URL: "},
    };
    PanicHook original = take_panic_hook();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(crash_report::check_endpoint(c.endpoint).has_value(), c.reason.empty());
        testing::internal::CaptureStderr();
        auto guard = crash_report::start_if_usable(c.endpoint, crash_report_options());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(guard.has_value(), c.reason.empty());
        if (c.reason.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_TRUE(said.starts_with("[kovarune] crash reporting is off: the endpoint " +
                                         c.endpoint + " cannot be used: " + c.reason))
                << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
        }
        // The guard is released before the hook is put back.
        guard.reset();
        set_panic_hook(original);
        original = take_panic_hook();
    }
    set_panic_hook(original);
}

}  // namespace
}  // namespace kv
