/*
 * Decides when the splash gives way to main. page_load_handler logs every page-load event of main.
 * On a finished load it saves the URL to the session and calls try_swap. try_swap claims the
 * shared Swapped flag once. Using the SplashShownAt state, it holds the swap until the splash has
 * been visible for at least MIN_SPLASH_TIME. do_swap then closes the splash and shows and focuses
 * main.
 */
#include "windows_handover.hpp"

#include <chrono>
#include <string>

#include "session.hpp"
#include "url.hpp"
#include "windows.hpp"
#include "windows_log.hpp"

namespace kv::windows {

using platform::AppHandle;
using platform::WindowPtr;

namespace {

constexpr auto MIN_SPLASH_TIME = std::chrono::milliseconds(600);

// Each diagnostic goes both to stderr and to the shell log.
void write_diagnostic(const AppHandle& app, const std::string& line) {
    app->write_stderr(line + "\n");
    write_log(line);
}

platform::Task delayed_swap_task(AppHandle app, platform::Duration remaining) {
    co_await platform::sleep_for(app->runtime(), remaining);
    do_swap(app);
}

}  // namespace

void page_load_handler(const AppHandle& app, const Swapped& swapped, const WindowPtr&,
                       const platform::PageLoad& load) {
    bool finished = load.kind == platform::PageLoadKind::Finished;
    auto parsed = url::parse(load.url);
    // The parsed and re-serialised form is used only for the log line; the raw URL is what gets
    // persisted.
    std::string shown = parsed ? url::serialize(*parsed) : load.url;
    write_diagnostic(app, std::string("[kv-desktop] Page load event: ") +
                              (finished ? "Finished" : "Started") + ", url: " + shown);
    if (!finished) return;
    write_diagnostic(app, "[kv-desktop] Page load finished, swapping splash");
    // Every finished load persists its URL, including loads after the hand-over; only the swap is
    // one-time.
    session::persist(app, load.url);
    try_swap(app, swapped);
}

void try_swap(const AppHandle& app, const Swapped& swapped) {
    // exchange returns the previous value, so only the first caller goes on to swap.
    if (swapped->exchange(true)) return;
    platform::Duration remaining = platform::Duration::zero();
    // Example: the splash was shown 250 ms ago, so elapsed is 250 ms and remaining is 350 ms.
    // Without SplashShownAt, remaining stays zero and the swap happens at once.
    if (auto shown = app->try_state<SplashShownAt>()) {
        auto elapsed = app->runtime().now() - shown->instant;
        if (elapsed < MIN_SPLASH_TIME) remaining = MIN_SPLASH_TIME - elapsed;
    }
    if (remaining == platform::Duration::zero()) return do_swap(app);
    delayed_swap_task(app, remaining);
}

void do_swap(const AppHandle& app) {
    if (auto splash = app->get_window(SPLASH)) (void)splash->close();
    if (auto main = app->get_window(MAIN)) {
        (void)main->show();
        (void)main->set_focus();
    }
}

}  // namespace kv::windows
