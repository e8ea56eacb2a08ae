#include "tray.hpp"

#include "menu.hpp"
#include "windows.hpp"

namespace kv::tray {

using platform::AppHandle;

namespace {

constexpr std::string_view SHOW = "kv_tray_show";
constexpr std::string_view HIDE = "kv_tray_hide";
constexpr std::string_view QUIT = "kv_tray_quit";

}  // namespace

platform::Menu build_menu() {
    return platform::Menu{{
        menu::item(std::string(SHOW), "Show Kovarune", ""),
        menu::item(std::string(HIDE), "Hide", ""),
        platform::MenuSeparator{},
        menu::item(std::string(QUIT), "Quit", ""),
    }};
}

Status install(const AppHandle& app) {
    const auto& icon = app->default_window_icon();
    if (!icon) return platform::asset_not_found("default window icon not bundled");
    platform::TrayConfig config;
    config.id = std::string(ID);
    config.tooltip = std::string(windows::PRODUCT_NAME);
    config.icon = *icon;
    config.menu = build_menu();
    // The menu opens on a right click; the left click is the toggle.
    config.menu_on_left_click = false;
    config.on_menu_event = handle_menu;
    config.on_icon_event = handle_click;
    return app->build_tray(std::move(config));
}

void handle_menu(const AppHandle& app, std::string_view id) {
    // Without main even Quit does nothing; the application menu's Quit still ends the app.
    auto main = app->get_window(windows::MAIN);
    if (!main) return;
    if (id == SHOW)
        windows::focus(main);
    else if (id == HIDE)
        (void)main->hide();
    else if (id == QUIT)
        app->exit(0);
}

void handle_click(const AppHandle& app, const platform::TrayIconEvent& event) {
    using platform::MouseButton, platform::MouseButtonState, platform::TrayIconEventKind;
    // Only the release of a left click toggles; the press before it does nothing.
    if (event.kind != TrayIconEventKind::Click || event.button != MouseButton::Left ||
        event.state != MouseButtonState::Up)
        return;
    auto main = app->get_window(windows::MAIN);
    if (!main) return;
    if (main->is_visible().value_or(false))
        (void)main->hide();
    else
        windows::focus(main);
}

}  // namespace kv::tray
