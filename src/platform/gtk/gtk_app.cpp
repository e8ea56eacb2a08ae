#include "platform/gtk/gtk_app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.hpp"
#include "platform/gtk/menu_widgets.hpp"
#include "platform/gtk/message_dialog.hpp"
#include "platform/gtk/paths.hpp"
#include "platform/gtk/process_arguments.hpp"
#include "platform/gtk/save_dialog.hpp"
#include "platform/gtk/url_scheme_entry.hpp"
#include "platform/launch_links.hpp"
#include "platform/page_events.hpp"
#include "platform/shell_log.hpp"

namespace kv::platform::gtk {
namespace {

// Launch at login needs the settings of the autostart plug-in, which was not registered.
std::unexpected<Error> autostart_not_set_up() {
    return fail("not supported on this platform");
}

}  // namespace

GtkApp::GtkApp(std::shared_ptr<const Context> context, std::shared_ptr<MainDispatcher> main,
               std::unique_ptr<Runtime> runtime)
    : App(context),
      shared_context_(std::move(context)),
      main_(std::move(main)),
      runtime_(std::move(runtime)),
      loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {}

Result<WindowPtr> GtkApp::build_window_impl(WindowConfig config) {
    return main_->call([self = self(), config = std::move(config)]() mutable {
        return self->build_on_main(std::move(config));
    });
}

Result<WindowPtr> GtkApp::build_on_main(WindowConfig config) {
    std::string label = config.label;
    // A window to be shown is on the screen in its background colour before anything of the
    // engine exists: the engine's start-up (its libraries, its context, the first webview)
    // comes after.
    WindowWidgets toplevel = create_toplevel(config, context().default_window_icon);
    if (config.visible) map_now(toplevel, config.background);
    auto engine = this->engine();
    if (!engine) {
        gtk_widget_destroy(toplevel.window.get());
        return std::unexpected(engine.error());
    }
    std::weak_ptr<GtkApp> app = self();
    WindowHost host{context().identifier,
                    context().product_name,
                    context().version,
                    [app](const std::string& item_id) {
                        if (auto self = app.lock()) self->deliver_menu_event(item_id);
                    },
                    [app] {
                        if (auto self = app.lock()) self->quit(0);
                    },
                    [app](ShellWindow& window, const std::string& event) {
                        if (auto self = app.lock()) self->release_held_events(window, event);
                    },
                    window_state_,
                    [app](std::string line) {
                        if (auto self = app.lock()) self->note_in_shell_log(std::move(line));
                    }};
    auto window = (*engine)->open_window(
        std::move(label), std::move(host),
        [app](const ShellWindow& gone) {
            if (auto self = app.lock()) self->forget(gone);
        },
        std::move(toplevel), std::move(config));
    if (menu_bar_) window->show_menu_bar(*menu_bar_);
    if (menu_accelerators_ && window->toplevel())
        gtk_window_add_accel_group(window->toplevel(), menu_accelerators_.get());
    return WindowPtr(std::move(window));
}

void GtkApp::forget(const ShellWindow& window) {
    // As on every desktop: the application ends with its last window.
    if (forget_window(window)) quit(0);
}

// Every window of this application is a ShellWindow.
std::vector<std::shared_ptr<ShellWindow>> GtkApp::shell_windows() const {
    std::vector<std::shared_ptr<ShellWindow>> all;
    for (auto& window : windows()) all.push_back(std::static_pointer_cast<ShellWindow>(window));
    return all;
}

Result<std::filesystem::path> GtkApp::app_data_dir() {
    return user_data_dir(context().identifier);
}

Result<std::filesystem::path> GtkApp::app_local_data_dir() {
    return user_data_dir(context().identifier);
}

void GtkApp::note_in_shell_log(std::string line) {
    shell_log_notes_.push_back(std::move(line));
    if (setup_done_) write_shell_log_notes();
}

void GtkApp::write_shell_log_notes() {
    setup_done_ = true;
    auto dir = app_data_dir();
    for (const auto& line : std::exchange(shell_log_notes_, {}))
        if (dir) append_shell_log(*dir, line);
}

void GtkApp::write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void GtkApp::save_file_dialog(std::string suggested_name, std::vector<FileFilter> filters,
                              SaveChoiceHandler done) {
    // The answer is carried on a worker, as every task of the runtime, while the dialog itself
    // holds no thread: the runtime outlives every dialog, which shut_down closes first.
    Runtime* runtime = runtime_.get();
    OneShot<SaveChoice> answer(
        [runtime, done = std::move(done)](SaveChoice choice) mutable {
            runtime->spawn([done = std::move(done), choice = std::move(choice)] { done(choice); });
        },
        SaveChoice(std::optional<std::filesystem::path>()));
    main_->run_inline_or_post(
        [main = main_, suggested_name = std::move(suggested_name), filters = std::move(filters),
         answer] { show_save_dialog(suggested_name, filters, main->wait_ends(), answer); });
}

Result<bool> GtkApp::autostart_is_enabled() {
    if (!autostart_) return autostart_not_set_up();
    return autostart_->is_enabled();
}

Status GtkApp::autostart_enable() {
    if (!autostart_) return autostart_not_set_up();
    return autostart_->enable();
}

Status GtkApp::autostart_disable() {
    if (!autostart_) return autostart_not_set_up();
    return autostart_->disable();
}

Result<std::optional<Menu>> GtkApp::set_menu(Menu bar) {
    return main_->call([self = self(), bar = std::move(bar)]() mutable {
        auto keys = GObjectPtr<GtkAccelGroup>(gtk_accel_group_new());
        std::weak_ptr<GtkApp> app = self;
        connect_item_accelerators(keys.get(), bar.entries, [app](const std::string& item_id) {
            if (auto self = app.lock()) self->deliver_menu_event(item_id);
        });
        for (auto& window : self->shell_windows()) {
            window->show_menu_bar(bar);
            GtkWindow* toplevel = window->toplevel();
            if (!toplevel) continue;
            if (self->menu_accelerators_)
                gtk_window_remove_accel_group(toplevel, self->menu_accelerators_.get());
            gtk_window_add_accel_group(toplevel, keys.get());
        }
        self->menu_accelerators_ = std::move(keys);
        return Result<std::optional<Menu>>(std::exchange(self->menu_bar_, std::move(bar)));
    });
}

Status GtkApp::open_url(std::string url) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return fail(error->message);
    return {};
}

Status GtkApp::build_tray_impl(const TrayConfig& config) {
    return main_->call([self = self(), config]() -> Status {
        std::weak_ptr<GtkApp> app = self;
        auto on_choice = [app](const std::string& item_id) {
            if (auto self = app.lock()) self->deliver_menu_event(item_id);
        };
        auto on_event = [app, id = config.id](const TrayIconEvent& event) {
            if (auto self = app.lock()) self->deliver_tray_icon_event(id, event);
        };
        Tray tray;
        auto item = StatusNotifierItem::create(config, on_choice, on_event);
        if (item) {
            tray.item = std::move(*item);
            self->note_in_shell_log("[kv-desktop] Tray icon registered as a StatusNotifierItem");
        } else {
            auto fallback = TrayIcon::create(config, on_choice, on_event);
            if (!fallback) return std::unexpected(fallback.error());
            tray.fallback = std::move(*fallback);
            self->note_in_shell_log("[kv-desktop] Tray icon in the XEmbed system tray instead: " +
                                    item.error().display());
        }
        self->trays_.push_back(std::move(tray));
        return {};
    });
}

Status GtkApp::register_global_shortcut_impl(const Shortcut& shortcut) {
    return main_->call([self = self(), shortcut]() -> Status {
        std::weak_ptr<GtkApp> app = self;
        auto grab = KeyGrab::grab(shortcut, [app, shortcut](ShortcutState state) {
            if (auto self = app.lock()) self->deliver_shortcut(shortcut, state);
        });
        if (!grab) return std::unexpected(grab.error());
        self->key_grabs_.push_back(std::move(*grab));
        return {};
    });
}

// The plug-in hands the launch's links over once (open_launch_links); they reach the callback
// through deliver_open_urls like every other open-URL event.
Status GtkApp::on_open_url_impl() {
    if (!deep_links_) return fail("not supported on this platform");
    return main_->call([self = self()]() -> Status {
        std::weak_ptr<GtkApp> app = self;
        self->deep_links_->set_handler(
            [app](const AppHandle&, const std::vector<std::string>& urls) {
                if (auto self = app.lock()) self->deliver_open_urls(urls);
            });
        return {};
    });
}

void GtkApp::use_deep_links() {
    auto schemes = deep_link_schemes(context().plugin_settings);
    if (schemes.empty()) return;
    // Links still reach a running instance through the arguments of a second launch; without
    // the entry only the desktop's own link handling is lost, so start-up goes on.
    if (auto registered =
            register_url_schemes(context().identifier, context().product_name, schemes);
        !registered)
        write_stderr("[kovarune] deep-link scheme registration failed: " +
                     registered.error().display() + "\n");
    deep_links_ = std::make_unique<DeepLinkPlugin>(std::move(schemes), own_arguments());
}

namespace {
// Set on the main thread while the launch's open-URL event is being delivered.
thread_local bool delivering_launch_links = false;
}  // namespace

void GtkApp::open_launch_links() {
    if (!deep_links_) return;
    delivering_launch_links = true;
    deep_links_->deliver_launch_links(self());
    delivering_launch_links = false;
}

void GtkApp::note_later_launch(const std::vector<std::string>& argv) {
    if (deep_links_) deep_links_->note_later_launch(argv);
}

void GtkApp::release_held_events(ShellWindow& window, const std::string& event) {
    if (auto scripts = held_events_.release(event))
        (void)window.dispatch_event(event, std::move(*scripts));
}

void GtkApp::serve_page_calls(InvokeHandler handler) {
    page_call_handler_ = std::move(handler);
}

Result<std::optional<std::string>> GtkApp::current_deep_link() {
    if (!deep_links_) return fail("the deep-link plug-in is not set up");
    return deep_links_->current();
}

// Returns once the page receives the event: one the shell sends as soon as the subscription is
// allowed then finds the page's handler.
Status GtkApp::subscribe_page_impl(const WindowPtr& window, const std::string& event) {
    return main_->call([window = std::static_pointer_cast<ShellWindow>(window), event]() -> Status {
        if (!window->toplevel()) return webview_not_found();
        window->allow_event(event);
        return {};
    });
}

void GtkApp::show_message_dialog_impl(const WindowPtr& parent, MessageDialog dialog,
                                      MessageAnswerHandler done) {
    main_->run_inline_or_post([window = std::static_pointer_cast<ShellWindow>(parent),
                               dialog = std::move(dialog), main = main_, done = std::move(done)] {
        GtkWindow* toplevel = window->toplevel();
        if (!toplevel) return done(webview_not_found());
        gtk::show_message_dialog(toplevel, dialog, main->wait_ends(),
                                 OneShot<bool>([done](bool yes) { done(yes); }, false));
    });
}

Result<Engine*> GtkApp::engine() {
    if (engine_) return engine_.get();
    auto loaded = load_engine({shared_context_, self(), main_, std::move(page_call_handler_)});
    if (!loaded) return std::unexpected(loaded.error());
    engine_ = std::move(*loaded);
    return engine_.get();
}

void GtkApp::use_window_state() {
    if (auto dir = user_config_dir(context().identifier))
        window_state_ = std::make_shared<const WindowStateFile>(*dir / "window-state.json");
}

void GtkApp::use_autostart(const plugin::Autostart& settings) {
    // The launcher kind chooses between macOS mechanisms; Linux has the one entry.
    autostart_.emplace(context().identifier, context().product_name, settings.args);
}

void GtkApp::exit(int status) {
    main_->run_inline_or_post([self = self(), status] { self->quit(status); });
}

void GtkApp::quit(int status) {
    if (exit_status_) return;
    exit_status_ = status;
    g_main_loop_quit(loop_.get());
}

int GtkApp::run_loop() {
    if (!exit_status_) g_main_loop_run(loop_.get());
    return exit_status_.value_or(0);
}

void GtkApp::shut_down() {
    // First, while the runtime still takes the answers: open dialogs close as cancelled,
    // pending engine calls are cancelled, and no worker waits for the main thread any more.
    main_->close();
    for (auto& window : shell_windows()) (void)window->destroy();
    // Their handlers hold the shell's closures; dropped here, while the loop's thread is still
    // the one that ran them.
    trays_.clear();
    key_grabs_.clear();
    if (deep_links_) deep_links_->drop_handler();
    held_events_.clear();
    release_handlers();
    engine_.reset();
    // Stopped and joined before runtime() stops answering: a job that a worker is finishing
    // may still ask for it, and what it schedules then is dropped with the other waits.
    delete runtime_.get();
    (void)runtime_.release();
}

Status GtkApp::emit_to_pages(const std::string& event, const Json& payload) {
    auto windows = shell_windows();
    std::string script = page_event_script(event, payload);
    if (delivering_launch_links &&
        std::ranges::none_of(windows, [&](const auto& window) { return window->allows(event); })) {
        held_events_.hold(event, std::move(script));
        return {};
    }
    Status result;
    for (auto& window : windows) {
        auto status = window->dispatch_event(event, script);
        if (!status && result) result = status;
    }
    return result;
}

}  // namespace kv::platform::gtk
