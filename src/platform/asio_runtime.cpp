#include "platform/asio_runtime.hpp"

#include <atomic>

#include <asio.hpp>

#include "platform/panic.hpp"

namespace kv::platform {
namespace {

class AsioRuntime final : public Runtime {
  public:
    explicit AsioRuntime(unsigned threads) : pool_(threads) {}
    ~AsioRuntime() override {
        pool_.stop();
        pool_.join();
    }

    void spawn(std::function<void()> job) override {
        asio::post(pool_, [job = std::move(job)] { run_named(job); });
    }

    void schedule_at(Instant when, std::function<void()> job) override {
        auto timer = std::make_shared<asio::steady_timer>(pool_, when);
        timer->async_wait(
            [timer, job = std::move(job)](const asio::error_code&) { run_named(job); });
    }

    Instant now() const override { return Clock::now(); }

    void tcp_probe(std::string host, std::uint16_t port, Duration timeout,
                   std::function<void(bool)> done) override {
        struct Attempt {
            Attempt(asio::thread_pool& pool, std::function<void(bool)> done)
                : resolver(pool), socket(pool), deadline(pool), done(std::move(done)) {}
            asio::ip::tcp::resolver resolver;
            asio::ip::tcp::socket socket;
            asio::steady_timer deadline;
            std::function<void(bool)> done;
            std::atomic<bool> finished{false};
            void finish(bool online) {
                if (finished.exchange(true)) return;
                asio::error_code ignored;
                resolver.cancel();
                deadline.cancel();
                socket.close(ignored);
                run_named([this, online] { done(online); });
            }
        };
        auto attempt = std::make_shared<Attempt>(pool_, std::move(done));
        attempt->deadline.expires_after(timeout);
        attempt->deadline.async_wait([attempt](const asio::error_code& error) {
            if (!error) attempt->finish(false);
        });
        attempt->resolver.async_resolve(
            host, std::to_string(port),
            [attempt](const asio::error_code& error, asio::ip::tcp::resolver::results_type found) {
                if (error) return attempt->finish(false);
                asio::async_connect(attempt->socket, found,
                                    [attempt](const asio::error_code& connect_error, auto&&) {
                                        attempt->finish(!connect_error);
                                    });
            });
    }

  private:
    static void run_named(const std::function<void()>& job) {
        set_thread_name("kv-runtime-worker");
        job();
    }
    asio::thread_pool pool_;
};

}  // namespace

std::unique_ptr<Runtime> make_asio_runtime(unsigned threads) {
    return std::make_unique<AsioRuntime>(threads);
}

}  // namespace kv::platform
