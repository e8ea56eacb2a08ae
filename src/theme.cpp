#include "theme.hpp"

#include <string>

namespace kv::theme {

using platform::AppHandle;

namespace {

constexpr std::string_view EVENT = "kv://theme-change";

void emit(const AppHandle& app, platform::Theme theme) {
    (void)app->emit(std::string(EVENT), std::string(label(theme)));
}

}  // namespace

std::string_view label(platform::Theme theme) {
    return theme == platform::Theme::Dark ? "dark" : "light";
}

void attach(const AppHandle& app, const platform::WindowPtr& window) {
    // At start main's page is still loading and misses this one; later changes reach it.
    if (auto current = window->theme()) emit(app, *current);
    // The window belongs to the app: a strong handle here would keep both alive for ever.
    window->on_window_event([weak = std::weak_ptr(app)](const platform::WindowEvent& event) {
        auto changed = std::get_if<platform::ThemeChanged>(&event);
        auto app = weak.lock();
        if (changed && app) emit(app, changed->theme);
    });
}

}  // namespace kv::theme
