#include "windows_offline_reload.hpp"

#include "windows.hpp"

namespace kv::windows {

void wire_offline_auto_reload(const platform::AppHandle& app, const Swapped& swapped) {
    app->listen("kv://network-online", [weak = std::weak_ptr(app), swapped](const platform::Json&) {
        auto app = weak.lock();
        if (!app || swapped->load()) return;
        if (auto main = app->get_window(MAIN)) (void)main->eval("window.location.reload()");
    });
}

}  // namespace kv::windows
