#include "platform/gtk/main_dispatcher.hpp"

#include <glib.h>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {

std::shared_ptr<MainDispatcher> MainDispatcher::create() {
    return std::shared_ptr<MainDispatcher>(new MainDispatcher());
}

bool MainDispatcher::run_inline_or_post(std::function<void()> job) {
    if (on_main_thread()) {
        job();
        return true;
    }
    return post(std::move(job));
}

bool MainDispatcher::enqueue(std::function<void()> run, std::function<void()> cancel) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            if (cancel) cancel();
            return false;
        }
        queue_.push_back({std::move(run), std::move(cancel)});
        if (drain_scheduled_) return true;
        drain_scheduled_ = true;
    }
    // An idle source of its own rather than g_main_context_invoke, which would run the job on
    // the calling thread whenever the main loop is not running at that moment.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            return panic_on_throw([data] {
                if (auto self = static_cast<std::weak_ptr<MainDispatcher>*>(data)->lock())
                    self->drain();
                return G_SOURCE_REMOVE;
            });
        },
        new std::weak_ptr<MainDispatcher>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<MainDispatcher>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

void MainDispatcher::drain() {
    // Jobs queued while these run are taken in the same turn: the answer of a page call,
    // queued just after the window operation that the call asked for, waits for no turn of its
    // own. A job that runs a loop of its own still finds later jobs run, by a turn of their own.
    while (true) {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            drain_scheduled_ = false;
            jobs.swap(queue_);
        }
        if (jobs.empty()) return;
        for (auto& job : jobs) job.run();
    }
}

void MainDispatcher::close() {
    wait_ends_.end_all();
    std::deque<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs.swap(queue_);
    }
    for (auto& job : jobs)
        if (job.cancel) job.cancel();
}

}  // namespace kv::platform::gtk
