#include "shortcuts_window.hpp"

#include <string>
#include <utility>

namespace kv::shortcuts_window {

Status open(const platform::AppHandle& app) {
    if (auto existing = app->get_window(LABEL)) {
        // No restore from the minimised state here, unlike the main window's focus action.
        (void)existing->show();
        (void)existing->set_focus();
        return {};
    }
    platform::WindowConfig config;
    config.label = std::string(LABEL);
    config.start = platform::AppPage{"shortcuts.html"};
    config.title = "Keyboard Shortcuts";
    config.inner_size = platform::LogicalSize{520, 620};
    config.resizable = false;
    config.centered = true;
    auto built = app->build_window(std::move(config));
    if (!built) return std::unexpected(built.error());
    return {};
}

}  // namespace kv::shortcuts_window
