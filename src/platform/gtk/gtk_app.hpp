// The application on GTK: its window table, data directories and main loop.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/deep_link_plugin.hpp"
#include "platform/gtk/autostart_entry.hpp"
#include "platform/gtk/engine.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/key_grab.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/status_notifier_item.hpp"
#include "platform/gtk/tray_icon.hpp"
#include "platform/invoke.hpp"
#include "platform/subscriptions.hpp"

namespace kv::platform::gtk {

class GtkApp final : public App {
  public:
    GtkApp(std::shared_ptr<const Context> context, std::shared_ptr<MainDispatcher> main,
           std::unique_ptr<Runtime> runtime);

    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> app_local_data_dir() override;
    Runtime& runtime() override { return *runtime_; }
    void write_stderr(std::string_view text) override;
    void exit(int status) override;

    void save_file_dialog(std::string suggested_name, std::vector<FileFilter> filters,
                          SaveChoiceHandler done) override;
    Result<bool> autostart_is_enabled() override;
    Status autostart_enable() override;
    Status autostart_disable() override;
    Result<std::optional<Menu>> set_menu(Menu bar) override;
    Status open_url(std::string url) override;
    Result<std::optional<std::string>> current_deep_link() override;

    // Main thread, before the loop runs.
    void take_state(StateRegistry& state) { state_.merge_from(state); }
    // Page calls reach `handler` once they have passed the permission check. Main thread,
    // before the first window is built.
    void serve_page_calls(InvokeHandler handler);
    void use_autostart(const plugin::Autostart& settings);
    // Main thread, before the loop runs: makes this program the handler of the application's
    // URL schemes and keeps the links this launch was given for open_launch_links.
    void use_deep_links();
    // Main thread, before the loop runs: windows keep their geometry across launches.
    void use_window_state();
    // Main thread, once the setup step has run: hands the launch's links, if any, to the
    // open-URL handler as one event. What that event sends to pages while no page listens yet
    // (main's first page is still loading) waits for the first page that subscribes to it.
    void open_launch_links();
    // Any thread: a later launch's arguments, as the single-instance plug-in received them.
    void note_later_launch(const std::vector<std::string>& argv);

    // Main thread, once the setup step has run: writes the lines noted for the shell log.
    void write_shell_log_notes();

    // Main thread: runs the main loop until an exit is asked for or the last window has gone;
    // gives the exit status.
    int run_loop();
    // Main thread, after the loop: ends every wait that crosses to the main thread (open
    // dialogs answer "cancelled", pending engine calls are cancelled, queued work is refused),
    // destroys the windows left and their web context, then stops the runtime and joins its
    // workers.
    void shut_down();

  protected:
    Result<WindowPtr> build_window_impl(WindowConfig config) override;
    Status build_tray_impl(const TrayConfig& config) override;
    Status register_global_shortcut_impl(const Shortcut& shortcut) override;
    Status on_open_url_impl() override;
    Status emit_to_pages(const std::string& event, const Json& payload) override;
    Status subscribe_page_impl(const WindowPtr& window, const std::string& event) override;
    void show_message_dialog_impl(const WindowPtr& parent, MessageDialog dialog,
                                  MessageAnswerHandler done) override;

  private:
    Result<WindowPtr> build_on_main(WindowConfig config);
    // Main thread: the engine of every window, loaded with the first window, after its
    // toplevel is on the screen; the page-call scheme is registered on its web context then.
    Result<Engine*> engine();
    void forget(const ShellWindow& window);
    std::vector<std::shared_ptr<ShellWindow>> shell_windows() const;
    void quit(int status);
    // Main thread: `line` goes to the shell log once the setup step has run, after the lines
    // that the shell's start-up writes first.
    void note_in_shell_log(std::string line);
    // Main thread: `window`'s page subscribed to `event`; it receives what waits for that.
    void release_held_events(ShellWindow& window, const std::string& event);
    std::shared_ptr<GtkApp> self() { return std::static_pointer_cast<GtkApp>(shared_from_this()); }

    const std::shared_ptr<const Context> shared_context_;
    std::unique_ptr<Engine> engine_;   // main thread only; see engine()
    InvokeHandler page_call_handler_;  // until the engine exists
    const std::shared_ptr<MainDispatcher> main_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
    std::optional<int> exit_status_;           // main thread only; the first request wins
    std::optional<AutostartEntry> autostart_;  // set before the loop runs
    std::shared_ptr<const WindowStateFile> window_state_;  // set before the loop runs
    std::optional<Menu> menu_bar_;                         // main thread only
    // The keys of the menu bar's own items, held by every shell window: they act on `main`
    // whichever window has the focus, even while `main` is hidden. Main thread only.
    GObjectPtr<GtkAccelGroup> menu_accelerators_;
    // A tray icon is a StatusNotifierItem where a host shows those, else an XEmbed icon.
    struct Tray {
        std::shared_ptr<StatusNotifierItem> item;
        std::unique_ptr<TrayIcon> fallback;
    };
    std::vector<Tray> trays_;                          // main thread
    std::vector<std::unique_ptr<KeyGrab>> key_grabs_;  // main thread
    std::unique_ptr<DeepLinkPlugin> deep_links_;       // set before the loop runs
    // Events of the launch's open-URL event that no page received yet.
    HeldEvents held_events_;                    // main thread
    std::vector<std::string> shell_log_notes_;  // main thread, until the setup has run
    bool setup_done_ = false;                   // main thread
};

}  // namespace kv::platform::gtk
