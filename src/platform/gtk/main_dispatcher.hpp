// Carries work from any thread onto the thread that runs the main loop, where every GTK and
// WebKit call of the backend is made.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/one_shot.hpp"
#include "platform/result.hpp"
#include "platform/wait_ends.hpp"

namespace kv::platform::gtk {

class MainDispatcher : public std::enable_shared_from_this<MainDispatcher> {
  public:
    static constexpr const char* CLOSED_MESSAGE = "the application has exited";
    static constexpr const char* OWN_THREAD_MESSAGE =
        "the main thread cannot wait for its own main loop";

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
                [promise] { promise->set_value(fail(CLOSED_MESSAGE)); });
        return answer.get();
    }

    // Worker threads, for work that the main loop finishes later (an asynchronous WebKit
    // call): runs `start` on the main thread with a OneShot and waits until it is answered.
    // `start` lists in wait_ends() how to end the work early. When the dispatcher is closed,
    // or the OneShot dropped unanswered, the answer is `fallback`. On the main thread nothing
    // starts and the answer is an error: the loop that would answer is the one waiting.
    template <class T, class Start>
    T wait_for_answer(Start start, T fallback) {
        if (on_main_thread()) return fail(OWN_THREAD_MESSAGE);
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        OneShot<T> done([promise](T value) { promise->set_value(std::move(value)); },
                        std::move(fallback));
        run_inline_or_post(
            [start = std::move(start), done = std::move(done)]() mutable { start(done); });
        return answer.get();
    }

    // Runs `job` at once when called on the main thread, else posts it to the main loop
    // without waiting. False when the dispatcher is closed and the job was dropped.
    bool run_inline_or_post(std::function<void()> job);
    // Posts `job` to the main loop's next turn, from any thread, the main one included. When
    // the dispatcher closes first, `cancel` runs instead; when it is closed already, `cancel`
    // runs at once and the answer is false.
    bool post(std::function<void()> job, std::function<void()> cancel = nullptr) {
        return enqueue(std::move(job), std::move(cancel));
    }

    // Main thread: the waits that close() ends.
    WaitEnds& wait_ends() { return wait_ends_; }

    // Main thread, once the main loop has ended: ends every listed wait (dialogs close
    // answering "cancelled", engine calls are cancelled), then answers queued and later calls
    // from other threads with an error, so that no worker waits for the main thread for ever.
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

    const std::thread::id main_thread_;
    WaitEnds wait_ends_;
    std::mutex mutex_;
    std::deque<Job> queue_;
    bool drain_scheduled_ = false;
    bool closed_ = false;
};

}  // namespace kv::platform::gtk
