/*
 * Implements the app's commands, nearly all of which act on the window labelled windows::MAIN and
 * fail with MAIN_WINDOW_NOT_AVAILABLE once it is gone. Zoom changes go through the shared
 * ZoomState: step_zoom computes, stores and numbers the new factor under the state's mutex, the
 * window applies it outside the lock, and a failed apply is rolled back only if no later step has
 * replaced it. Saving a PDF asks for a path asynchronously and writes the file in the dialog's
 * callback. Reloading the main window also starts a timed check that reveals main and closes the
 * splash if the load never finishes.
 */
#include "commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "context_menu.hpp"
#include "shortcuts_window.hpp"
#include "windows.hpp"
#include "windows_log.hpp"

namespace kv::commands {

using platform::AppHandle;

namespace {

constexpr auto ESCAPE_HATCH_GRACE = std::chrono::seconds(6);

// The splash's Retry reloads main while it is still hidden; when that load never finishes,
// reveal main anyway. The hand-over stays unclaimed for the next finished load.
platform::Task reload_escape_hatch(AppHandle app) {
    co_await platform::sleep_for(app->runtime(), ESCAPE_HATCH_GRACE);
    // If the splash is already gone after the grace period, nothing is done.
    if (!app->get_window(windows::SPLASH)) co_return;
    windows::write_log(
        "[kv-desktop] Retry escape hatch: page-load did not fire within grace; revealing main "
        "window");
    if (auto main = app->get_window(windows::MAIN)) {
        (void)main->show();
        (void)main->set_focus();
    }
    if (auto splash = app->get_window(windows::SPLASH)) (void)splash->close();
}

// errno is read at call time, so this must run before any other call can overwrite it.
Status os_error() {
    return fail(std::generic_category().message(errno));
}

// Creates or truncates the file and writes every byte; a failure part way leaves what was
// written.
Status write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
    // The mode 0666 is reduced by the process umask; O_CLOEXEC keeps the descriptor out of child
    // processes.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error();
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The error is captured before close, which may change errno.
            auto error = os_error();
            ::close(fd);
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    // An error from close is reported as well, so a write that failed only at close does not count
    // as a success.
    if (::close(fd) != 0) return os_error();
    return {};
}

}  // namespace

Result<platform::WindowPtr> main_window(const AppHandle& app) {
    if (auto main = app->get_window(windows::MAIN)) return main;
    return fail(std::string(MAIN_WINDOW_NOT_AVAILABLE));
}

double current_zoom(const AppHandle& app) {
    auto state = app->try_state<ZoomState>();
    if (!state) return INITIAL_ZOOM;
    std::lock_guard lock(state->mutex);
    return state->factor;
}

double clamp_zoom(double level) {
    return std::clamp(level, MIN_ZOOM, MAX_ZOOM);
}

ZoomStep step_zoom(const AppHandle& app, const std::function<double(double)>& next) {
    auto state = app->try_state<ZoomState>();
    // With no ZoomState the new factor is computed but not stored, and the step number is 0.
    if (!state) return ZoomStep{clamp_zoom(next(INITIAL_ZOOM)), INITIAL_ZOOM, 0};
    std::lock_guard lock(state->mutex);
    ZoomStep step{clamp_zoom(next(state->factor)), state->factor, ++state->steps};
    state->factor = step.factor;
    return step;
}

void undo_zoom_step(const AppHandle& app, const ZoomStep& step) {
    auto state = app->try_state<ZoomState>();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    // Rolls back only if no later step happened. If step 3's apply fails after step 4 has stored
    // its factor, steps is 4, and step 4's factor stays.
    if (state->steps == step.number) state->factor = step.replaced;
}

namespace {

Result<double> change_zoom(const AppHandle& app, const std::function<double(double)>& next) {
    auto main = main_window(app);
    if (!main) return std::unexpected(main.error());
    ZoomStep step = step_zoom(app, next);
    // The lock is never held across the window operation.
    if (auto applied = (*main)->set_zoom(step.factor); !applied) {
        // The stored factor returns to its value before this step, so it never drifts from what
        // the window shows.
        undo_zoom_step(app, step);
        return std::unexpected(applied.error());
    }
    return step.factor;
}

}  // namespace

Result<double> apply_zoom(const AppHandle& app, double level) {
    return change_zoom(app, [level](double) { return level; });
}

Result<double> kv_zoom_in(const AppHandle& app) {
    return change_zoom(app, [](double factor) { return factor + ZOOM_STEP; });
}

Result<double> kv_zoom_out(const AppHandle& app) {
    return change_zoom(app, [](double factor) { return factor - ZOOM_STEP; });
}

Result<double> kv_zoom_reset(const AppHandle& app) {
    return apply_zoom(app, INITIAL_ZOOM);
}

Status kv_print(const AppHandle& app) {
    auto main = main_window(app);
    if (!main) return std::unexpected(main.error());
    return (*main)->print();
}

void kv_save_pdf(const AppHandle& app, const std::string& filename, std::vector<std::uint8_t> data,
                 SavePdfHandler done) {
    // Shared, never copied: the bytes may be hundreds of megabytes.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    app->save_file_dialog(filename, {platform::FileFilter{"PDF", {"pdf"}}},
                          [bytes, done = std::move(done)](platform::SaveChoice chosen) {
                              // A dialog error becomes an error result; an empty choice means the
                              // user cancelled and reports false; a written file reports true.
                              if (!chosen) return done(std::unexpected(chosen.error()));
                              if (!*chosen) return done(false);
                              if (auto written = write_whole_file(**chosen, *bytes); !written)
                                  return done(std::unexpected(written.error()));
                              done(true);
                          });
}

Status kv_set_badge(const AppHandle& app, std::optional<std::int64_t> count) {
    auto main = main_window(app);
    if (!main) return std::unexpected(main.error());
    return (*main)->set_badge_count(count);
}

Status kv_clear_cache(const AppHandle& app) {
    auto main = main_window(app);
    if (!main) return std::unexpected(main.error());
    // The reload runs only after the data was cleared. Its result is ignored, so the command
    // succeeds even if the reload script fails.
    if (auto cleared = (*main)->clear_all_browsing_data(); !cleared) return cleared;
    (void)(*main)->eval(std::string(RELOAD_SCRIPT));
    return {};
}

Status kv_reload_main(const AppHandle& app) {
    auto main = main_window(app);
    if (!main) return std::unexpected(main.error());
    if (auto reloaded = (*main)->eval(std::string(RELOAD_SCRIPT)); !reloaded) return reloaded;
    // The escape hatch is started only after the reload script was accepted.
    reload_escape_hatch(app);
    return {};
}

void kv_request_exit(const AppHandle& app) {
    // Main is destroyed before the exit request, and a failure to destroy it does not stop the
    // exit.
    if (auto main = app->get_window(windows::MAIN)) (void)main->destroy();
    app->exit(0);
}

Result<bool> kv_get_autostart(const AppHandle& app) {
    return app->autostart_is_enabled();
}

Status kv_set_autostart(const AppHandle& app, bool enabled) {
    return enabled ? app->autostart_enable() : app->autostart_disable();
}

Status kv_open_shortcuts(const AppHandle& app) {
    return shortcuts_window::open(app);
}

Status kv_show_context_menu(const AppHandle& app) {
    return context_menu::popup(app);
}

}  // namespace kv::commands
