#include "windows.hpp"

#include <mutex>

#include "deep_link.hpp"
#include "drop.hpp"
#include "platform/panic.hpp"
#include "platform/shell_log.hpp"
#include "scripts.hpp"
#include "session.hpp"
#include "splash_progress.hpp"
#include "theme.hpp"

namespace kv::windows {

using platform::AppHandle;
using platform::WindowPtr;

namespace {

// Set once by init_log, read by every writer of the shell log afterwards.
struct LogApp {
    std::once_flag once;
    AppHandle app;
};
LogApp LOG_APP;

constexpr platform::Rgba SPLASH_BACKGROUND{10, 15, 30, 255};
constexpr platform::Rgba MAIN_BACKGROUND{11, 18, 32, 255};

}  // namespace

void init_log(const AppHandle& app) {
    std::call_once(LOG_APP.once, [&] { LOG_APP.app = app; });
}

void write_log(std::string_view message) {
    // A handle stored by call_once is visible to every thread that runs after init_log.
    const AppHandle& app = LOG_APP.app;
    if (!app) return;
    if (auto dir = app->app_data_dir()) platform::append_shell_log(*dir, message);
}

std::string default_landing_url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/login";
}

std::string resolve_initial_url(const AppHandle& app, std::string_view base_url) {
    std::string initial = session::restore(app, base_url).value_or(default_landing_url(base_url));
    write_log("[kv-desktop] Initial URL resolved: " + initial);
    return initial;
}

std::string build_user_agent() {
#if defined(_WIN32)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
#elif defined(__APPLE__)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
        "Gecko) Version/17.0 Safari/605.1.15";
#elif defined(__linux__)
    constexpr std::string_view platform_string =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
#else
    constexpr std::string_view platform_string =
        "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36";
#endif
    return std::string(platform_string) + " Kovarune-Desktop/0.0.0";
}

bool is_erp_root_nav(std::string_view text) {
    auto parsed = url::parse(text);
    return parsed && (parsed->path.empty() || parsed->path == "/");
}

std::string location_replace_script(std::string_view target) {
    std::string quoted;
    for (char c : target) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return "window.location.replace('" + quoted + "')";
}

namespace {

platform::Task login_redirect_task(AppHandle app, std::string login_url) {
    co_await platform::sleep_for(app->runtime(), platform::Duration::zero());
    if (auto main = app->get_window(MAIN)) (void)main->eval(location_replace_script(login_url));
}

}  // namespace

void redirect_to_login(const AppHandle& app, std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return;
    url::set_path(*parsed, "/login");
    app->runtime().spawn(
        [app, login = url::serialize(*parsed)] { login_redirect_task(app, login); });
}

bool navigation_guard(const AppHandle& app, const std::string& target) {
    if (!is_erp_root_nav(target)) return true;
    redirect_to_login(app, target);
    return false;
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
    config.on_navigation = [weak = std::weak_ptr(app)](const std::string& target) {
        auto app = weak.lock();
        return !app || navigation_guard(app, target);
    };
    config.visible = false;
    config.background = MAIN_BACKGROUND;
    config.user_agent = build_user_agent();
    config.init_scripts = {std::string(scripts::bridge_js)};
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
    if (!start) start = url::parse(default_landing_url(base_url));
    if (!start)
        kv::panic("KV_ERP_URL build-time constant must be a valid URL: " + start.error().message);
    write_log("[kv-desktop] Shell starting up");
    auto swapped = std::make_shared<std::atomic<bool>>(false);

    auto splash = build_splash(app);
    if (!splash) return std::unexpected(splash.error());
    (void)(*splash)->show();
    (void)(*splash)->set_focus();
    app->manage<SplashShownAt>(SplashShownAt{app->runtime().now()});
    write_log("[kv-desktop] Splash window created");

    auto main = build_main_hidden(app, *start, swapped);
    if (!main) return std::unexpected(main.error());
    write_log("[kv-desktop] Main window builder returned Ok — webview controller creation queued");
    attach_shell_listeners(app, *main);

    splash_progress::spawn(app, swapped);
    wire_offline_auto_reload(app, swapped);
    wire_stuck_window_failsafe(app, swapped, default_landing_url(base_url));
    return {};
}

namespace {

constexpr auto MIN_SPLASH_TIME = std::chrono::milliseconds(600);
constexpr auto FAILSAFE_DELAY = std::chrono::seconds(20);

void write_diagnostic(const AppHandle& app, const std::string& line) {
    app->write_stderr(line + "\n");
    write_log(line);
}

platform::Task delayed_swap_task(AppHandle app, platform::Duration remaining) {
    co_await platform::sleep_for(app->runtime(), remaining);
    do_swap(app);
}

platform::Task stuck_window_failsafe(AppHandle app, Swapped swapped, std::string landing_url) {
    co_await platform::sleep_for(app->runtime(), FAILSAFE_DELAY);
    if (swapped->load()) co_return;
    write_log(
        "[kv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to "
        "default URL");
    session::clear(app);
    if (auto main = app->get_window(MAIN)) {
        (void)main->show();
        (void)main->set_focus();
        (void)main->eval(location_replace_script(landing_url));
    }
    co_await platform::sleep_for(app->runtime(), FAILSAFE_DELAY);
    if (swapped->load()) co_return;
    write_log(
        "[kv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing "
        "error on splash");
    // A generic map, not a Progress: its members go out in sorted order, message first.
    platform::Json payload = platform::Json::object();
    payload["message"] =
        "Can’t reach the app. Check your connection, or click Retry to reset and reload.";
    payload["stage"] = "error";
    (void)app->emit("kv://splash-progress", payload);
}

}  // namespace

void page_load_handler(const AppHandle& app, const Swapped& swapped, const WindowPtr&,
                       const platform::PageLoad& load) {
    bool finished = load.kind == platform::PageLoadKind::Finished;
    auto parsed = url::parse(load.url);
    std::string shown = parsed ? url::serialize(*parsed) : load.url;
    write_diagnostic(app, std::string("[kv-desktop] Page load event: ") +
                              (finished ? "Finished" : "Started") + ", url: " + shown);
    if (!finished) return;
    write_diagnostic(app, "[kv-desktop] Page load finished, swapping splash");
    session::persist(app, load.url);
    try_swap(app, swapped);
}

void try_swap(const AppHandle& app, const Swapped& swapped) {
    if (swapped->exchange(true)) return;
    platform::Duration remaining = platform::Duration::zero();
    if (auto shown = app->try_state<SplashShownAt>()) {
        auto elapsed = app->runtime().now() - shown->instant;
        if (elapsed < MIN_SPLASH_TIME) remaining = MIN_SPLASH_TIME - elapsed;
    }
    if (remaining == platform::Duration::zero()) return do_swap(app);
    delayed_swap_task(app, remaining);
}

void do_swap(const AppHandle& app) {
    if (auto splash = app->get_window(SPLASH)) (void)splash->close();
    if (auto main = app->get_window(MAIN)) {
        (void)main->show();
        (void)main->set_focus();
    }
}

void wire_offline_auto_reload(const AppHandle& app, const Swapped& swapped) {
    app->listen("kv://network-online", [weak = std::weak_ptr(app), swapped](const platform::Json&) {
        auto app = weak.lock();
        if (!app || swapped->load()) return;
        if (auto main = app->get_window(MAIN)) (void)main->eval("window.location.reload()");
    });
}

void wire_stuck_window_failsafe(const AppHandle& app, const Swapped& swapped,
                                std::string default_landing_url) {
    app->runtime().spawn([app, swapped, landing = std::move(default_landing_url)] {
        stuck_window_failsafe(app, swapped, landing);
    });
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
