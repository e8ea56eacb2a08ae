/*
 * Creates the shell's two windows at startup and brings the main window forward later. build picks
 * the start URL (a restored session, else the landing page) and shows an undecorated splash at
 * once. It then builds the main window hidden with navigation and page-load hooks, and starts
 * splash progress, offline reload and the stuck-window failsafe. All of these share one atomic
 * swapped flag created in build. The window callbacks hold only weak references to the app, so a
 * callback that outlives it skips the page-load handler, or returns true for navigation.
 */
#include "windows.hpp"

#include <atomic>
#include <memory>

#include "deep_link.hpp"
#include "drop.hpp"
#include "platform/panic.hpp"
#include "scripts.hpp"
#include "session.hpp"
#include "splash_progress.hpp"
#include "theme.hpp"
#include "windows_failsafe.hpp"
#include "windows_log.hpp"
#include "windows_navigation.hpp"
#include "windows_offline_reload.hpp"
#include "windows_user_agent.hpp"

namespace kv::windows {

using platform::AppHandle;
using platform::WindowPtr;

namespace {

constexpr platform::Rgba SPLASH_BACKGROUND{10, 15, 30, 255};
constexpr platform::Rgba MAIN_BACKGROUND{11, 18, 32, 255};

}  // namespace

std::string default_landing_url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/login";
}

std::string resolve_initial_url(const AppHandle& app, std::string_view base_url) {
    std::string initial = session::restore(app, base_url).value_or(default_landing_url(base_url));
    write_log("[kv-desktop] Initial URL resolved: " + initial);
    return initial;
}

Result<WindowPtr> build_splash(const AppHandle& app) {
    platform::WindowConfig config;
    config.label = SPLASH;
    config.start = platform::AppPage{"index.html"};
    config.title = PRODUCT_NAME;
    config.inner_size = platform::LogicalSize{560, 360};
    config.resizable = false;
    config.decorations = false;
    config.centered = true;
    config.skip_taskbar = true;
    config.background = SPLASH_BACKGROUND;
    return app->build_window(std::move(config));
}

Result<WindowPtr> build_main_hidden(const AppHandle& app, const url::Url& start,
                                    const Swapped& swapped) {
    platform::WindowConfig config;
    config.label = MAIN;
    config.start = platform::ExternalUrl{url::serialize(start)};
    config.title = PRODUCT_NAME;
    config.inner_size = platform::LogicalSize{1280, 800};
    config.min_inner_size = platform::LogicalSize{1024, 640};
    config.resizable = true;
    config.held_navigations.assign(ROOT_NAV_PATTERNS.begin(), ROOT_NAV_PATTERNS.end());
    // The weak_ptr keeps this closure from owning the app. If the app is gone the closure returns
    // true without consulting navigation_guard.
    config.on_navigation = [weak = std::weak_ptr(app)](const std::string& target) {
        auto app = weak.lock();
        return !app || navigation_guard(app, target);
    };
    config.visible = false;
    config.background = MAIN_BACKGROUND;
    config.user_agent = build_user_agent();
    config.init_scripts = {std::string(scripts::bridge_js)};
    // swapped is captured by value next to the weak app handle; the handler runs only while the
    // app can be locked.
    config.on_page_load = [weak = std::weak_ptr(app), swapped](const WindowPtr& window,
                                                               const platform::PageLoad& load) {
        if (auto app = weak.lock()) page_load_handler(app, swapped, window, load);
    };
    config.title_bar_style = platform::TitleBarStyle::Overlay;
    config.hidden_title = true;
    return app->build_window(std::move(config));
}

Status build(const AppHandle& app, std::string_view base_url) {
    init_log(app);
    std::string initial = resolve_initial_url(app, base_url);
    auto start = url::parse(initial);
    // A restored URL that does not parse falls back to the landing page.
    if (!start) start = url::parse(default_landing_url(base_url));
    // Panics only when even the landing page built from the base URL fails to parse.
    if (!start)
        kv::panic("KV_ERP_URL build-time constant must be a valid URL: " + start.error().message);
    write_log("[kv-desktop] Shell starting up");
    // The flag starts false and is shared by the page-load handler, splash progress, offline
    // reload and the failsafe.
    auto swapped = std::make_shared<std::atomic<bool>>(false);

    auto splash = build_splash(app);
    if (!splash) return std::unexpected(splash.error());
    (void)(*splash)->show();
    (void)(*splash)->set_focus();
    // The splash time is recorded after it is shown and before the main window is built.
    app->manage<SplashShownAt>(SplashShownAt{app->runtime().now()});
    write_log("[kv-desktop] Splash window created");

    auto main = build_main_hidden(app, *start, swapped);
    if (!main) return std::unexpected(main.error());
    // Main is built only after the splash; a splash failure returns before main exists.
    write_log("[kv-desktop] Main window builder returned Ok — webview controller creation queued");
    attach_shell_listeners(app, *main);

    splash_progress::spawn(app, swapped);
    wire_offline_auto_reload(app, swapped);
    // The failsafe gets the landing URL, not the restored one.
    wire_stuck_window_failsafe(app, swapped, default_landing_url(base_url));
    return {};
}

void focus(const WindowPtr& window) {
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

void focus_existing(const AppHandle& app, const std::vector<std::string>& argv) {
    // The splash state does not matter: main comes forward even while its page still loads.
    if (auto main = app->get_window(MAIN)) focus(main);
    deep_link::emit_from_argv(app, argv);
}

void attach_shell_listeners(const AppHandle& app, const WindowPtr& main) {
    theme::attach(app, main);
    drop::attach(app, main);
}

}  // namespace kv::windows
