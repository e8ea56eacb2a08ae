#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "crash_report_init.hpp"

namespace kv {
namespace {

// A loopback endpoint that answers each request with `status` and hands back the bodies.
class Collector {
  public:
    explicit Collector(int status) : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
        thread_ = std::thread([this, status] {
            for (;;) {
                asio::ip::tcp::socket socket(io_);
                asio::error_code error;
                acceptor_.accept(socket, error);
                if (error || stopping_) return;
                asio::streambuf buffer;
                asio::read_until(socket, buffer, "\r\n\r\n", error);
                std::string head{asio::buffers_begin(buffer.data()),
                                 asio::buffers_end(buffer.data())};
                auto header_end = head.find("\r\n\r\n") + 4;
                auto length_at = head.find("Content-Length: ");
                std::size_t length = std::stoul(head.substr(length_at + 16));
                if (buffer.size() < header_end + length)
                    asio::read(socket, buffer,
                               asio::transfer_exactly(header_end + length - buffer.size()), error);
                std::string all{asio::buffers_begin(buffer.data()),
                                asio::buffers_end(buffer.data())};
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(all.substr(0, header_end));
                    bodies_.push_back(all.substr(header_end, length));
                }
                std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                     " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                asio::write(socket, asio::buffer(answer), error);
            }
        });
    }
    ~Collector() {
        stopping_ = true;
        asio::error_code ignored;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string endpoint() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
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

  private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_, bodies_;
};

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

TEST(CrashReport, SendSaysWhetherTheEndpointTookIt) {
    Collector accepting(200), refusing(500);
    EXPECT_TRUE(crash_report::send(accepting.endpoint(), "{}"));
    EXPECT_FALSE(crash_report::send(refusing.endpoint(), "{}"));
    EXPECT_FALSE(crash_report::send("https://127.0.0.1:1/", "{}"));
    EXPECT_FALSE(crash_report::send("not a url", "{}"));
}

}  // namespace
}  // namespace kv
