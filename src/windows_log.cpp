#include "windows_log.hpp"

#include <mutex>

#include "platform/shell_log.hpp"

namespace kv::windows {
namespace {

// Set once by init_log, read by every writer of the shell log afterwards.
struct LogApp {
    std::once_flag once;
    platform::AppHandle app;
};
LogApp LOG_APP;

}  // namespace

void init_log(const platform::AppHandle& app) {
    std::call_once(LOG_APP.once, [&] { LOG_APP.app = app; });
}

void write_log(std::string_view message) {
    // A handle stored by call_once is visible to every thread that runs after init_log.
    const platform::AppHandle& app = LOG_APP.app;
    if (!app) return;
    if (auto dir = app->app_data_dir()) platform::append_shell_log(*dir, message);
}

}  // namespace kv::windows
