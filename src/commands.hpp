// The page commands and the zoom state they share with the menu.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace kv::commands {

// The zoom factor last applied to main's webview; 1.0 is actual size.
struct ZoomState {
    explicit ZoomState(double initial) : factor(initial) {}
    std::mutex mutex;
    double factor;
    std::uint64_t steps = 0;  // how many times the factor was stored
};

inline constexpr double INITIAL_ZOOM = 1.0;
inline constexpr double ZOOM_STEP = 0.1;
inline constexpr double MIN_ZOOM = 0.5;
inline constexpr double MAX_ZOOM = 2.5;

inline constexpr std::string_view MAIN_WINDOW_NOT_AVAILABLE = "main window not available";
inline constexpr std::string_view RELOAD_SCRIPT = "window.location.reload()";

// The window `main`, or "main window not available".
Result<platform::WindowPtr> main_window(const platform::AppHandle& app);
// The stored factor; INITIAL_ZOOM when no ZoomState is registered.
double current_zoom(const platform::AppHandle& app);
// The level limited to MIN_ZOOM..MAX_ZOOM; every factor goes through here before use.
double clamp_zoom(double level);
// A zoom change as stored before it is applied: the clamped factor, and the one it replaced.
struct ZoomStep {
    double factor;
    double replaced;
    std::uint64_t number;  // ZoomState's count of stores once this one was made
};
// Reads the stored factor, computes the next level from it, clamps and stores it, all in one
// lock section, so that two steps at once both count. The webview is told afterwards, without
// the lock. Without ZoomState, `next` starts from INITIAL_ZOOM and nothing is stored.
ZoomStep step_zoom(const platform::AppHandle& app, const std::function<double(double)>& next);
// The webview refused `step`: the factor it replaced is stored again, unless a later step has
// been stored since.
void undo_zoom_step(const platform::AppHandle& app, const ZoomStep& step);
// Clamps, stores, applies to main's webview, and keeps the stored factor only when the webview
// accepted it.
Result<double> apply_zoom(const platform::AppHandle& app, double level);

Result<double> kv_zoom_in(const platform::AppHandle& app);
Result<double> kv_zoom_out(const platform::AppHandle& app);
Result<double> kv_zoom_reset(const platform::AppHandle& app);
Status kv_print(const platform::AppHandle& app);
// Shows the save dialog and returns at once: no thread waits for the user. `done` learns later,
// on a worker thread: true once `data` is the whole content of the chosen file, false when the
// dialog was cancelled (so also when the application ends with it open), or the error.
using SavePdfHandler = std::function<void(Result<bool> saved)>;
void kv_save_pdf(const platform::AppHandle& app, const std::string& filename,
                 std::vector<std::uint8_t> data, SavePdfHandler done);
// No count removes the badge.
Status kv_set_badge(const platform::AppHandle& app, std::optional<std::int64_t> count);
Status kv_clear_cache(const platform::AppHandle& app);
// Reloads main and starts the escape hatch that reveals main 6 s later if the splash is up.
Status kv_reload_main(const platform::AppHandle& app);
void kv_request_exit(const platform::AppHandle& app);
Result<bool> kv_get_autostart(const platform::AppHandle& app);
Status kv_set_autostart(const platform::AppHandle& app, bool enabled);
Status kv_open_shortcuts(const platform::AppHandle& app);
Status kv_show_context_menu(const platform::AppHandle& app);

}  // namespace kv::commands
