/*
 * Runs a timed recovery for a launch whose main window never reports a finished page load.
 * wire_stuck_window_failsafe spawns a task on the app's runtime. The task sleeps, then checks the
 * shared Swapped flag that the hand-over sets, and ends as soon as the flag is true. Its first
 * tier clears the saved session and sends main, shown and focused, to the landing URL. Its second
 * tier emits an error payload for the splash to show.
 */
#include "windows_failsafe.hpp"

#include <chrono>
#include <utility>

#include "session.hpp"
#include "windows.hpp"
#include "windows_log.hpp"
#include "windows_navigation.hpp"

namespace kv::windows {

using platform::AppHandle;

namespace {

// Both waits use this delay, so tier 1 runs about 20 s after wiring and tier 2 about 40 s after.
constexpr auto FAILSAFE_DELAY = std::chrono::seconds(20);

platform::Task stuck_window_failsafe(AppHandle app, Swapped swapped, std::string landing_url) {
    co_await platform::sleep_for(app->runtime(), FAILSAFE_DELAY);
    // A hand-over claimed during the wait ends the task with no further effect.
    if (swapped->load()) co_return;
    write_log(
        "[kv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to "
        "default URL");
    session::clear(app);
    // If main is gone, tier 1 only clears the session. The results of show, focus and eval are
    // ignored, so each one is attempted regardless of the others.
    if (auto main = app->get_window(MAIN)) {
        (void)main->show();
        (void)main->set_focus();
        (void)main->eval(location_replace_script(landing_url));
    }
    co_await platform::sleep_for(app->runtime(), FAILSAFE_DELAY);
    if (swapped->load()) co_return;
    write_log(
        "[kv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing "
        "error on splash");
    // A generic map, not a Progress: its members go out in sorted order, message first.
    platform::Json payload = platform::Json::object();
    payload["message"] =
        "Can’t reach the app. Check your connection, or click Retry to reset and reload.";
    payload["stage"] = "error";
    (void)app->emit("kv://splash-progress", payload);
}

}  // namespace

void wire_stuck_window_failsafe(const AppHandle& app, const Swapped& swapped,
                                std::string default_landing_url) {
    // The landing URL is moved into the capture, so the spawned work owns its own string. The app
    // and swapped handles are shared, so the flag outlives this call.
    app->runtime().spawn([app, swapped, landing = std::move(default_landing_url)] {
        stuck_window_failsafe(app, swapped, landing);
    });
}

}  // namespace kv::windows
