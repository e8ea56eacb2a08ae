// Timed status texts for the splash page while main loads ("kv://splash-progress").
#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "platform/app.hpp"
#include "windows_handover.hpp"

namespace kv::splash_progress {

// Holds views, not copies: the texts must outlive the Progress, as the literals of STAGE_SCHEDULE
// do.
struct Progress {
    std::string_view stage;
    std::string_view message;
};

// {"stage":…,"message":…}, in that order.
std::string to_json(const Progress& progress);

struct Stage {
    // Measured from the task's start, not from the previous row.
    std::chrono::milliseconds after_start;
    Progress progress;
};

// Rows are sent in array order, so their times ascend; the last row is also the one repeated after
// the schedule ends.
inline constexpr std::array<Stage, 4> STAGE_SCHEDULE{{
    {std::chrono::milliseconds(400), {"connecting", "Connecting…"}},
    {std::chrono::milliseconds(3000), {"loading", "Still loading…"}},
    {std::chrono::milliseconds(6000), {"slow", "Slow response — hang tight."}},
    {std::chrono::milliseconds(10000), {"waiting_offline", "Waiting for connection…"}},
}};

void spawn(const platform::AppHandle& app, const windows::Swapped& swapped);
bool still_on_splash(const platform::AppHandle& app, const windows::Swapped& swapped);

}  // namespace kv::splash_progress
