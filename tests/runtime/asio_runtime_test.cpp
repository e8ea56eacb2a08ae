// The real runtime's probe against loopback peers: accepted, refused and black-holed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/asio_runtime.hpp"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A loopback listener that never accepts; `fill` connections beforehand fill its queue, so
// that later handshakes go unanswered. The kernel completes handshakes for as many as
// `backlog` allows.
struct Listener {
    // Listening socket; it is bound to an ephemeral loopback port and is never accepted on.
    int fd = -1;
    // Non-blocking client sockets whose pending connects occupy the listen queue; they stay open
    // until the destructor, so the queue stays full.
    std::vector<int> clients;
    std::uint16_t port = 0;
    explicit Listener(int fill, int backlog = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero, so bind picks a free ephemeral port, which getsockname then reads
        // back into `port`.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, backlog);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < fill; ++i) {
            // Non-blocking so each connect returns at once, even when its handshake can never
            // finish.
            int client = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(client, F_SETFL, O_NONBLOCK);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            clients.push_back(client);
        }
        std::this_thread::sleep_for(100ms);  // let the kernel finish the queued handshakes
    }
    // Closing `fd` releases the port; the refused-port tests depend on this by probing a port
    // after its listener goes out of scope.
    ~Listener() {
        for (int client : clients) ::close(client);
        ::close(fd);
    }
};

struct Outcome {
    bool online;
    platform::Duration took;
};

// Blocks the calling thread until the runtime answers, with a three-second bound; the promise is
// captured by reference, so the callback has to fire before this function returns, and a second
// call would make set_value throw.
Outcome probe(platform::Runtime& runtime, std::string host, std::uint16_t port) {
    std::promise<bool> result;
    auto start = platform::Clock::now();
    runtime.tcp_probe(host, port, 3s, [&](bool online) { result.set_value(online); });
    bool online = result.get_future().get();
    // The measured time spans from before tcp_probe is issued until the answer is read.
    return {online, platform::Clock::now() - start};
}

TEST(AsioRuntimeProbe, AcceptingPeerIsOnlineAtOnce) {
    auto runtime = platform::make_asio_runtime(2);
    Listener listener(0);
    auto outcome = probe(*runtime, "127.0.0.1", listener.port);
    EXPECT_TRUE(outcome.online);
    EXPECT_LT(outcome.took, 1s);
}

TEST(AsioRuntimeProbe, RefusedPortIsOfflineAtOnce) {
    auto runtime = platform::make_asio_runtime(2);
    std::uint16_t closed_port;
    {
        // The listener is destroyed at the end of this scope, so the probe finds the port with
        // nothing listening and should be refused.
        Listener listener(0);
        closed_port = listener.port;
    }
    auto outcome = probe(*runtime, "127.0.0.1", closed_port);
    EXPECT_FALSE(outcome.online);
    EXPECT_LT(outcome.took, 1s);
}

// Eight queued connects overfill a backlog of zero, so the probe's handshake gets no reply and
// only the three-second bound ends it; the 2900ms floor allows for clock slack.
TEST(AsioRuntimeProbe, UnansweredHandshakeIsOfflineAfterTheBound) {
    auto runtime = platform::make_asio_runtime(2);
    Listener listener(8);
    auto outcome = probe(*runtime, "127.0.0.1", listener.port);
    EXPECT_FALSE(outcome.online);
    EXPECT_GE(outcome.took, 2900ms);
    EXPECT_LT(outcome.took, 4s);
}

TEST(AsioRuntimeProbe, UnresolvableNameIsOffline) {
    auto runtime = platform::make_asio_runtime(2);
    // Names under the reserved .invalid domain never resolve, so the failure comes from resolution
    // rather than from connecting.
    EXPECT_FALSE(probe(*runtime, "no-such-host.invalid", 80).online);
}

TEST(AsioRuntimeProbe, ManyProbesAtOnceEachAnswerOnceAndTruly) {
    // Deadlines of a few milliseconds land while resolving and connecting are under way on
    // other workers, against a peer that accepts, one that refuses and one that never answers.
    auto runtime = platform::make_asio_runtime(4);
    // A backlog of SOMAXCONN lets the kernel complete up to 200 accepting handshakes even though
    // nothing accepts them.
    Listener accepting(0, SOMAXCONN);
    Listener unanswered(8);
    std::uint16_t refused;
    {
        Listener closed(0);
        refused = closed.port;
    }
    enum Target { Accepting, Refused, Unanswered };
    constexpr int rounds = 200;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<int> answers(3 * rounds, 0);
    std::vector<bool> online(3 * rounds, false);
    int pending = 3 * rounds;
    for (int round = 0; round < rounds; ++round) {
        // For example, round 9 gives 9 % 7 = 2, which is 400µs, while round 13 gives 13 % 7 = 6,
        // which is two seconds; a step value of zero makes a deadline that is already due.
        auto timeout = std::chrono::microseconds(round % 7 == 6 ? 2'000'000 : 200 * (round % 7));
        for (Target target : {Accepting, Refused, Unanswered}) {
            std::uint16_t port = target == Accepting ? accepting.port
                                 : target == Refused ? refused
                                                     : unanswered.port;
            // For example, round 5 with Unanswered (2) gives slot 17; slot % 3 gives back the
            // target and slot / 3 gives back the round.
            int slot = 3 * round + target;
            runtime->tcp_probe("127.0.0.1", port, timeout, [&, slot](bool is_online) {
                std::lock_guard lock(mutex);
                ++answers[slot];
                online[slot] = is_online;
                // Decrementing under the same mutex as the waiter means the last answer cannot be
                // missed between the predicate check and the wait.
                if (--pending == 0) answered.notify_all();
            });
        }
    }
    std::unique_lock lock(mutex);
    // Testing `<= 0` ends the wait even if extra answers push `pending` below zero; the per-slot
    // counts below then report any duplicates.
    ASSERT_TRUE(answered.wait_for(lock, 30s, [&] { return pending <= 0; })) << pending;
    for (int slot = 0; slot < 3 * rounds; ++slot) {
        EXPECT_EQ(answers[slot], 1) << slot;
        auto target = static_cast<Target>(slot % 3);
        // An accepting peer under a sub-millisecond deadline may fairly be reported either way, so
        // only the other two targets must always be offline.
        if (target != Accepting) {
            EXPECT_FALSE(online[slot]) << slot;
        }
        // With two seconds to spare the accepting peer is always reached.
        if (target == Accepting && slot / 3 % 7 == 6) {
            EXPECT_TRUE(online[slot]) << slot;
        }
    }
}

TEST(AsioRuntimeTimers, RunJobsAtTheirInstantsInOrder) {
    // A single worker runs the jobs one at a time, so the vector needs no lock.
    auto runtime = platform::make_asio_runtime(1);
    std::promise<void> done;
    std::vector<int> order;
    auto start = runtime->now();
    runtime->schedule_at(start + 60ms, [&] {
        order.push_back(2);
        done.set_value();
    });
    runtime->schedule_at(start + 20ms, [&] { order.push_back(1); });
    // This job is submitted last but has the earliest instant, which shows that jobs run by
    // instant and not by submission order.
    runtime->schedule_at(start - 1s, [&] { order.push_back(0); });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(runtime->now() - start, 60ms);
}

// Background tasks that hold `token` while they wait on the runtime, then note that they woke.
platform::Task sleeper(platform::Runtime& runtime, [[maybe_unused]] std::shared_ptr<int> token,
                       bool& woke) {
    // The one-hour sleep cannot finish during the test, so the frame stays suspended while holding
    // `token`.
    co_await platform::sleep_for(runtime, 1h);
    woke = true;
}
platform::Task prober(platform::Runtime& runtime, std::uint16_t port,
                      [[maybe_unused]] std::shared_ptr<int> token, bool& woke) {
    (void)co_await platform::tcp_probe(runtime, "127.0.0.1", port, 1h);
    woke = true;
}

TEST(AsioRuntimeTimers, TasksStillWaitingWhenTheRuntimeEndsAreDestroyedWithWhatTheyHold) {
    auto runtime = platform::make_asio_runtime(2);
    Listener unanswered(8);
    bool woke = false;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    // The returned tasks are discarded, so once the local `token` is reset, only the suspended
    // coroutine frames own the int.
    sleeper(*runtime, token, woke);
    prober(*runtime, unanswered.port, token, woke);
    token.reset();
    EXPECT_FALSE(held.expired());
    // Destroying the runtime has to free the suspended frames without resuming them: `held`
    // expiring shows their parameters were released, and `woke` staying false shows neither task
    // ran on.
    runtime.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(woke);
}

}  // namespace
}  // namespace kv
