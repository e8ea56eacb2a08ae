/*
 * Runs the platform's jobs on an asio thread pool. Spawned jobs are posted to the pool, and timed
 * jobs wait on a steady timer that the pool drives. A TCP probe races a resolve-then-connect
 * against a deadline on one strand. Each job and probe callback goes through run_named, so the
 * thread that runs it carries the worker name. The destructor stops the pool before joining it, so
 * work still pending then may not run.
 */
#include "platform/asio_runtime.hpp"

#include <utility>

// ThreadSanitizer does not model asio's handler fences, and GCC says so at every one it inlines
// (-Wtsan). The handlers' memory is ordered by the scheduler's mutex all the same, which it does
// model.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include "platform/panic.hpp"

namespace kv::platform {
namespace {

class AsioRuntime final : public Runtime {
  public:
    explicit AsioRuntime(unsigned threads) : pool_(threads) {}
    ~AsioRuntime() override {
        // stop comes before join because join alone would wait for every outstanding timer, and a
        // far-off schedule_at would hold the destructor until it fired.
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
        // The deadline, the resolve and the connect steps all act on the same objects: one
        // strand runs their handlers one at a time, whichever worker picks them up.
        struct Attempt {
            Attempt(asio::thread_pool& pool, std::function<void(bool)> done)
                : strand(asio::make_strand(pool)),
                  resolver(strand),
                  socket(strand),
                  deadline(strand),
                  done(std::move(done)) {}
            asio::strand<asio::thread_pool::executor_type> strand;
            asio::ip::tcp::resolver resolver;
            asio::ip::tcp::socket socket;
            asio::steady_timer deadline;
            std::function<void(bool)> done;
            bool finished = false;
            void finish(bool online) {
                // The deadline, a failed resolve and the connect can each call finish;
                // std::exchange lets only the first one decide the answer, and every later call
                // returns here.
                if (std::exchange(finished, true)) return;
                asio::error_code ignored;
                // The cancels make the other pending handlers complete with an error; since
                // finished is already set, they call done no second time.
                resolver.cancel();
                deadline.cancel();
                socket.close(ignored);
                run_named([this, online] { done(online); });
            }
        };
        // Each pending handler holds a shared_ptr to the attempt, so it lives until the last of
        // them has run.
        auto attempt = std::make_shared<Attempt>(pool_, std::move(done));
        asio::dispatch(attempt->strand, [attempt, host = std::move(host), port, timeout] {
            attempt->deadline.expires_after(timeout);
            attempt->deadline.async_wait([attempt](const asio::error_code& error) {
                if (!error) attempt->finish(false);
            });
            attempt->resolver.async_resolve(
                host, std::to_string(port),
                [attempt](const asio::error_code& error,
                          asio::ip::tcp::resolver::results_type found) {
                    // A resolve that completes after the deadline has fired sees finished and ends
                    // here rather than connecting.
                    if (error || attempt->finished) return attempt->finish(false);
                    asio::async_connect(attempt->socket, found,
                                        [attempt](const asio::error_code& connect_error, auto&&) {
                                            attempt->finish(!connect_error);
                                        });
                });
        });
    }

  private:
    // The name is set before each job because any pool thread may pick up any job.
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
