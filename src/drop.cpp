/*
 * Filters each file drop on a window down to the paths that are valid UTF-8 and emits them to the
 * page as one JSON array. The listener holds the application only weakly, so a drop that arrives
 * after the application is gone emits nothing.
 */
#include "drop.hpp"

#include <algorithm>
#include <iterator>

#include "utf8.hpp"

namespace kv::drop {

std::vector<std::string> utf8_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    std::ranges::copy_if(paths, std::back_inserter(kept),
                         [](const std::string& path) { return utf8::is_valid(path); });
    return kept;
}

void attach(const platform::AppHandle& app, const platform::WindowPtr& window) {
    // Window events other than file drops pass through untouched.
    window->on_window_event([weak = std::weak_ptr(app)](const platform::WindowEvent& event) {
        auto dropped = std::get_if<platform::FileDrop>(&event);
        if (!dropped) return;
        auto paths = utf8_paths(dropped->paths);
        auto app = weak.lock();
        if (paths.empty() || !app) return;
        (void)app->emit("kv://file-drop", platform::Json(paths));
    });
}

}  // namespace kv::drop
