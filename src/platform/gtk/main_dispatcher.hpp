// Carries work from any thread onto the thread that runs the main loop, where every GTK and
// WebKit call of the backend is made.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/gtk/one_shot.hpp"
#include "platform/result.hpp"

namespace kv::platform::gtk {

class MainDispatcher : public std::enable_shared_from_this<MainDispatcher> {
  public:
    static constexpr const char* closed_message = "the application has exited";

    // The calling thread becomes the main thread.
    static std::shared_ptr<MainDispatcher> create();

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    // Runs `job` on the main thread and waits for its result; at once when already there.
    // Once closed, a call from another thread fails instead.
    template <class Job>
    std::invoke_result_t<Job> call(Job job) {
        using Answer = std::invoke_result_t<Job>;
        if (on_main_thread()) return job();
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        enqueue([promise, job = std::move(job)]() mutable { promise->set_value(job()); },
                [promise] { promise->set_value(fail(closed_message)); });
        return answer.get();
    }

    // For work that the main loop finishes later (a dialog's response, an asynchronous WebKit
    // call): runs `start` on the main thread with a OneShot and waits until it is answered.
    // When the dispatcher is closed, or the OneShot dropped unanswered, the answer is
    // `fallback`. Called on the main thread, it keeps the main loop running while it waits.
    template <class T, class Start>
    T wait_for(Start start, T fallback) {
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        OneShot<T> done([promise](T value) { promise->set_value(std::move(value)); },
                        std::move(fallback));
        run_soon([start = std::move(start), done = std::move(done)]() mutable { start(done); });
        if (on_main_thread())
            iterate_until([&answer] {
                return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        return answer.get();
    }

    // Runs `job` on the main thread without waiting for it; at once when already there.
    // False when the dispatcher is closed and the job was dropped.
    bool run_soon(std::function<void()> job);

    // Answers queued and later calls from other threads with an error; used when the main
    // loop has ended, so that no worker waits for it for ever.
    void close();

  private:
    MainDispatcher() : main_thread_(std::this_thread::get_id()) {}
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel;
    };
    // Queues the job; when closed, cancels it at once and returns false.
    bool enqueue(std::function<void()> run, std::function<void()> cancel);
    void drain();
    // Main thread: runs the main loop's iterations until `done` holds.
    static void iterate_until(const std::function<bool()>& done);

    const std::thread::id main_thread_;
    std::mutex mutex_;
    std::deque<Job> queue_;
    bool drain_scheduled_ = false;
    bool closed_ = false;
};

}  // namespace kv::platform::gtk
