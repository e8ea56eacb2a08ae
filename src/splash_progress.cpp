/*
 * Each spawn starts a coroutine that sends the schedule's rows to the splash page at their times,
 * then repeats the last row every 20 seconds. It ends at the first wake at which main has been
 * swapped in or the splash window is gone.
 */
#include "splash_progress.hpp"

#include "windows.hpp"

namespace kv::splash_progress {
namespace {

constexpr auto REPEAT_PERIOD = std::chrono::seconds(20);
constexpr Progress REPEAT_FALLBACK{"waiting_offline", "Waiting for connection…"};

constexpr Progress repeat_progress() {
    // With the four-row schedule the repeated row is "waiting_offline"; the fallback matters only
    // for an empty schedule.
    return STAGE_SCHEDULE.empty() ? REPEAT_FALLBACK : STAGE_SCHEDULE.back().progress;
}

platform::Json payload(const Progress& progress) {
    return platform::Json{{"stage", progress.stage}, {"message", progress.message}};
}

void emit(const platform::AppHandle& app, const Progress& progress) {
    (void)app->emit("kv://splash-progress", payload(progress));
}

platform::Task progress_task(platform::AppHandle app, windows::Swapped swapped) {
    auto& runtime = app->runtime();
    const auto start = runtime.now();
    // Rows are scheduled against the start so that they keep their times.
    for (const auto& stage : STAGE_SCHEDULE) {
        // Because start is fixed, the 3000 ms row fires 3 s after start however long the earlier
        // emits took.
        co_await platform::sleep_until(runtime, start + stage.after_start);
        if (!still_on_splash(app, swapped)) co_return;
        emit(app, stage.progress);
    }
    for (;;) {
        co_await platform::sleep_for(runtime, REPEAT_PERIOD);
        if (!still_on_splash(app, swapped)) co_return;
        emit(app, repeat_progress());
    }
}

}  // namespace

std::string to_json(const Progress& progress) {
    return payload(progress).dump();
}

bool still_on_splash(const platform::AppHandle& app, const windows::Swapped& swapped) {
    return !swapped->load() && app->get_window(windows::SPLASH) != nullptr;
}

void spawn(const platform::AppHandle& app, const windows::Swapped& swapped) {
    app->runtime().spawn([app, swapped] { progress_task(app, swapped); });
}

}  // namespace kv::splash_progress
