// The platform interface that the shell's own logic speaks to: application, windows with their
// webviews, events, state, paths, plug-ins and the runtime. Backends: src/platform/gtk (the
// product) and tests/support/fake_platform (recording, virtual clock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/state.hpp"

namespace kv::platform {

// Members keep their insertion order, so payloads serialise exactly as they are built.
using Json = nlohmann::ordered_json;

class App;
class Window;
using AppHandle = std::shared_ptr<App>;
using WindowPtr = std::shared_ptr<Window>;

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct LogicalSize {
    double width, height;
    bool operator==(const LogicalSize&) const = default;
};

// A window's start page: a page of the shell's own embedded origin, or an outside URL.
struct AppPage {
    std::string path;  // "index.html"
};
struct ExternalUrl {
    std::string url;  // serialised by the URL module
};
using StartPage = std::variant<AppPage, ExternalUrl>;

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };

enum class PageLoadKind { Started, Finished };
struct PageLoad {
    PageLoadKind kind;
    std::string url;
};

struct ThemeChanged {
    Theme theme;
};
struct FileDrop {
    std::vector<std::string> paths;  // raw bytes of each path, not necessarily UTF-8
};
struct OtherWindowEvent {};
using WindowEvent = std::variant<ThemeChanged, FileDrop, OtherWindowEvent>;

using NavigationHandler = std::function<bool(const std::string& url)>;
using PageLoadHandler = std::function<void(const WindowPtr& window, const PageLoad& load)>;
using WindowEventHandler = std::function<void(const WindowEvent& event)>;

// Every setting a shell window can be built with; unset members keep the backend's defaults.
struct WindowConfig {
    std::string label{};
    StartPage start{};
    std::optional<std::string> title{};
    std::optional<LogicalSize> inner_size{};
    std::optional<LogicalSize> min_inner_size{};
    bool resizable = true;
    bool decorations = true;
    bool centered = false;
    bool skip_taskbar = false;
    bool visible = true;
    std::optional<Rgba> background{};
    std::optional<std::string> user_agent{};
    std::vector<std::string> init_scripts{};  // top frame only, at document start
    NavigationHandler on_navigation{};
    PageLoadHandler on_page_load{};
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
};

// A menu as plain data, built by the shell and turned into native menus by the backend; the
// chosen item's id reaches the application's menu-event handler.
struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator{};  // "CmdOrCtrl+Shift+R" notation; none when unset
    bool operator==(const MenuItem&) const = default;
};
struct MenuSeparator {
    bool operator==(const MenuSeparator&) const = default;
};
// An entry whose label, shortcut and action the platform supplies. Kinds that mean nothing on
// a platform are still accepted there and simply not shown.
enum class PredefinedKind {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
    Fullscreen,
};
struct PredefinedItem {
    PredefinedKind kind;
    std::optional<std::string> text{};  // replaces the platform's label; only About takes one
    bool operator==(const PredefinedItem&) const = default;
};
struct Submenu;
using MenuEntry = std::variant<MenuItem, MenuSeparator, PredefinedItem, Submenu>;
struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
    bool operator==(const Submenu&) const = default;
};
// A context or tray menu holds items; an application menu bar holds one Submenu per title.
struct Menu {
    std::vector<MenuEntry> entries;
    bool operator==(const Menu&) const = default;
};

// What the tray icon reports about the pointer. Only clicks carry a button, only the single
// click a button state.
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };
struct TrayIconEvent {
    TrayIconEventKind kind;
    std::optional<MouseButton> button{};
    std::optional<MouseButtonState> state{};
    bool operator==(const TrayIconEvent&) const = default;
};

// A global key combination. The key is a physical key, named by its UI Events code ("KeyK"):
// the key that carries that letter on a US layout, whatever the active layout prints on it.
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;  // Command on macOS, the logo key elsewhere
    bool operator==(const Modifiers&) const = default;
};
struct Shortcut {
    Modifiers modifiers;
    std::string code;
    bool operator==(const Shortcut&) const = default;
};
enum class ShortcutState { Pressed, Released };

// One named filter of a file dialog; extensions without the dot ("pdf").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

// What the default bodies of optional operations answer; backends override what they support.
inline std::unexpected<Error> unsupported() {
    return fail("not supported on this platform");
}
// The error of an operation that needs a webview window which does not exist.
inline std::unexpected<Error> webview_not_found() {
    return fail("webview not found");
}
// The error of a resource the application was expected to carry but does not.
inline std::unexpected<Error> asset_not_found(std::string_view what) {
    return fail("asset not found: " + std::string(what));
}

// A native window hosting one webview. Operations are safe from any thread: backends carry
// them out on the main thread. A window that has gone answers every operation with an error.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Status close() = 0;    // as a user's close request
    virtual Status destroy() = 0;  // at once, no close request
    virtual Status eval(const std::string& script) = 0;
    virtual Result<Theme> theme() = 0;
    virtual void on_window_event(WindowEventHandler handler) = 0;

    // Webview operations with a default body (unsupported()), for backends to override.
    // Zoom factor of the page; 1.0 is actual size.
    virtual Status set_zoom([[maybe_unused]] double factor) { return unsupported(); }
    // The platform's print dialog for the page.
    virtual Status print() { return unsupported(); }
    // The application badge shown for this window; nullopt removes it.
    virtual Status set_badge_count([[maybe_unused]] std::optional<std::int64_t> count) {
        return unsupported();
    }
    // Every kind of website data the webview keeps: caches, cookies, storage.
    virtual Status clear_all_browsing_data() { return unsupported(); }
    virtual Result<bool> is_devtools_open() { return unsupported(); }
    virtual Status open_devtools() { return unsupported(); }
    virtual Status close_devtools() { return unsupported(); }
    // Pops the menu up over this window at the pointer; returns once it is shown (or failed),
    // the chosen item arrives later as a menu event.
    virtual Status popup_context_menu([[maybe_unused]] const Menu& menu) { return unsupported(); }
};

// Calls of the single-instance plug-in: the second launch's argument list and working directory.
using SecondInstanceHandler =
    std::function<void(const AppHandle&, std::vector<std::string> argv, std::string cwd)>;

namespace plugin {
struct SingleInstance {
    SecondInstanceHandler on_second_instance;
};
struct FileSystem {};
struct Dialog {};
struct Notification {};
struct DeepLink {};
struct Opener {};
struct WindowState {};
struct GlobalShortcut {};
enum class LauncherKind { LaunchAgent, AppleScript };
struct Autostart {
    LauncherKind launcher = LauncherKind::LaunchAgent;
    std::vector<std::string> args;
};
}  // namespace plugin

using Plugin = std::variant<plugin::SingleInstance, plugin::FileSystem, plugin::Dialog,
                            plugin::Notification, plugin::DeepLink, plugin::Opener,
                            plugin::WindowState, plugin::GlobalShortcut, plugin::Autostart>;

// A page's call of a command, as the webview shell hands it over after the permission check.
struct InvokeRequest {
    std::string command;
    std::variant<Json, std::vector<std::uint8_t>> payload;
    AppHandle app;
    std::string window_label;
};
// Answers the call exactly once: a JSON value, or a rejection carrying a JSON value.
using InvokeReply = std::function<void(std::expected<Json, Json>)>;
struct Invoke {
    InvokeRequest request;
    InvokeReply reply;
};
// True: the handler took the call and will answer it. False: "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke& call)>;

using MenuEventHandler = std::function<void(const AppHandle&, const std::string& item_id)>;
using TrayIconEventHandler = std::function<void(const AppHandle&, const TrayIconEvent& event)>;
using ShortcutHandler =
    std::function<void(const AppHandle&, const Shortcut& shortcut, ShortcutState state)>;
// The URLs of one open-URL event of the deep-link plug-in, as the system handed them over.
using OpenUrlHandler = std::function<void(const AppHandle&, const std::vector<std::string>& urls)>;

// The tray icon as built; the platform keeps the icon and both handlers until the application
// ends. The menu handler sees every menu event of the application, not only the tray menu's.
struct TrayConfig {
    std::string id;
    std::string tooltip;
    Image icon;
    Menu menu;
    bool menu_on_left_click = true;
    MenuEventHandler on_menu_event;
    TrayIconEventHandler on_icon_event;
};

using SetupStep = std::function<Status(const AppHandle&)>;
using EventListener = std::function<void(const Json& payload)>;

class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    // Windows, looked up by their unique label; nullptr when there is none.
    virtual WindowPtr get_window(std::string_view label) = 0;
    // Fails for a label already in use; returns before the page has loaded.
    virtual Result<WindowPtr> build_window(WindowConfig config) = 0;

    // Delivers to shell-side listeners, then to every page of every window.
    Status emit(const std::string& event, const Json& payload);
    void listen(const std::string& event, EventListener listener);

    template <class T, class... Args>
    bool manage(Args&&... args) {
        return state_.manage<T>(std::forward<Args>(args)...);
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return state_.try_get<T>();
    }

    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> app_local_data_dir() = 0;
    virtual Runtime& runtime() = 0;
    virtual void write_stderr(std::string_view text) = 0;
    // Ends the application with the status (after the event loop has wound down).
    virtual void exit(int status) = 0;

    // Plug-in operations with a default body (unsupported()), for backends to override.
    // The save-file dialog, shown without parent, title or starting folder; blocks the calling
    // worker thread until it closes. nullopt when cancelled; an error also when the answer has
    // no file-system path.
    virtual Result<std::optional<std::filesystem::path>> save_file_dialog(
        [[maybe_unused]] std::string suggested_name,
        [[maybe_unused]] std::vector<FileFilter> filters) {
        return unsupported();
    }
    // Launch at login.
    virtual Result<bool> autostart_is_enabled() { return unsupported(); }
    virtual Status autostart_enable() { return unsupported(); }
    virtual Status autostart_disable() { return unsupported(); }
    // Makes `bar` the application menu and hands back the one set before, if any.
    virtual Result<std::optional<Menu>> set_menu([[maybe_unused]] Menu bar) {
        return unsupported();
    }
    // Opens the URL with the system's default handler for its scheme.
    virtual Status open_url([[maybe_unused]] std::string url) { return unsupported(); }
    virtual Status build_tray([[maybe_unused]] TrayConfig config) { return unsupported(); }
    // Fails when the combination cannot be grabbed (taken, or no grab on this display).
    virtual Status register_global_shortcut([[maybe_unused]] Shortcut shortcut,
                                            [[maybe_unused]] ShortcutHandler handler) {
        return unsupported();
    }
    // The deep-link plug-in's callback for links of the application's scheme.
    virtual Status on_open_url([[maybe_unused]] OpenUrlHandler handler) { return unsupported(); }

    const Context& context() const { return *context_; }
    const std::optional<Image>& default_window_icon() const {
        return context_->default_window_icon;
    }

  protected:
    explicit App(std::shared_ptr<const Context> context) : context_(std::move(context)) {}
    virtual Status emit_to_pages(const std::string& event, const Json& payload) = 0;
    StateRegistry state_;

  private:
    std::shared_ptr<const Context> context_;
    std::mutex listeners_mutex_;
    std::multimap<std::string, EventListener, std::less<>> listeners_;
};

// What the shell assembles before running: plug-ins in registration order, state, handlers.
struct AppSpec {
    std::vector<Plugin> plugins;
    StateRegistry state;
    InvokeHandler invoke_handler;
    MenuEventHandler menu_event_handler;
    SetupStep setup;
};

// Implemented by the backend the executable links: sets up the plug-ins in order, then runs
// the event loop; the setup step runs once on the main thread when the loop starts.
Status run_app(AppSpec spec, Context context);

class AppBuilder {
  public:
    AppBuilder& plugin(Plugin plugin) {
        spec_.plugins.push_back(std::move(plugin));
        return *this;
    }
    template <class T, class... Args>
    AppBuilder& manage(Args&&... args) {
        spec_.state.manage<T>(std::forward<Args>(args)...);
        return *this;
    }
    AppBuilder& invoke_handler(InvokeHandler handler) {
        spec_.invoke_handler = std::move(handler);
        return *this;
    }
    AppBuilder& on_menu_event(MenuEventHandler handler) {
        spec_.menu_event_handler = std::move(handler);
        return *this;
    }
    AppBuilder& setup(SetupStep step) {
        spec_.setup = std::move(step);
        return *this;
    }
    const AppSpec& spec() const { return spec_; }
    // Runs the application until it ends; an error when it cannot be built or run.
    Status run(Context context) && { return run_app(std::move(spec_), std::move(context)); }

  private:
    AppSpec spec_;
};

}  // namespace kv::platform
