// The application as the shell sees it: its windows, events, state, paths, menus, tray, global
// shortcuts, plug-in operations and the runtime. Backends: src/platform/gtk (the product) and
// tests/support/fake_platform (recording, virtual clock).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.hpp"
#include "platform/errors.hpp"
#include "platform/file_dialog.hpp"
#include "platform/handles.hpp"
#include "platform/json.hpp"
#include "platform/menu.hpp"
#include "platform/message_dialog.hpp"
#include "platform/plugins.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/shortcut.hpp"
#include "platform/state.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace kv::platform {

using EventListener = std::function<void(const Json& payload)>;

// The public operations that carry a rule of the platform (unique labels, which handlers see
// which event) keep it here, once for every backend, around the backend's `*_impl` hooks. Every
// other operation is the backend's; one that it cannot carry out it answers with an error of
// its own.
class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    // Windows, looked up by their unique label; nullptr when there is none.
    WindowPtr get_window(std::string_view label) const;
    // Fails for a label already in use; returns before the page has loaded.
    Result<WindowPtr> build_window(WindowConfig config);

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

    // The application-wide handler of menu events, set before the event loop runs. Every menu
    // event, whichever menu it comes from, reaches it and then every tray's menu handler.
    void on_menu_event(MenuEventHandler handler);
    Status build_tray(TrayConfig config);
    // Fails for a combination registered already, and when it cannot be grabbed (taken
    // elsewhere, or no grab on this display).
    Status register_global_shortcut(Shortcut shortcut, ShortcutHandler handler);
    // The deep-link plug-in's callback for links of the application's scheme.
    Status on_open_url(OpenUrlHandler handler);

    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> app_local_data_dir() = 0;
    virtual Runtime& runtime() = 0;
    virtual void write_stderr(std::string_view text) = 0;
    // Ends the application with the status (after the event loop has wound down).
    virtual void exit(int status) = 0;
    // The save-file dialog, shown without parent, title or starting folder. Returns at once, so
    // that no thread waits for the user; `done` is called once, on a worker thread, when the
    // dialog closes. The application ending with the dialog open cancels it.
    virtual void save_file_dialog(std::string suggested_name, std::vector<FileFilter> filters,
                                  SaveChoiceHandler done) = 0;
    // Launch at login.
    virtual Result<bool> autostart_is_enabled() = 0;
    virtual Status autostart_enable() = 0;
    virtual Status autostart_disable() = 0;
    // Makes `bar` the application menu and hands back the one set before, if any.
    virtual Result<std::optional<Menu>> set_menu(Menu bar) = 0;
    // Opens the URL with the system's default handler for its scheme.
    virtual Status open_url(std::string url) = 0;

    // The operations behind the plug-ins' page commands (plugin_commands.hpp), any thread.
    // The page showing in window `window_label` receives `event` from now on, until its document
    // goes; returns once it does. Fails for a label of no window.
    Status subscribe_page(const std::string& window_label, const std::string& event);
    // Shows `dialog` modal to window `window_label` and returns at once. `done` is called
    // exactly once: with the user's choice when the dialog closes, false when the backend
    // dropped the dialog unanswered, an error for a label of no window.
    void show_message_dialog(const std::string& window_label, MessageDialog dialog,
                             MessageAnswerHandler done);
    // The deep-link plug-in's current link: the last one received, from this launch or a later
    // one; nullopt before any. Fails when the plug-in is not set up (no scheme of the
    // application's), which makes its page command unknown.
    virtual Result<std::optional<std::string>> current_deep_link() = 0;

    const Context& context() const { return *context_; }
    const std::optional<Image>& default_window_icon() const {
        return context_->default_window_icon;
    }

  protected:
    explicit App(std::shared_ptr<const Context> context) : context_(std::move(context)) {}

    // The label is free and reserved for this call.
    virtual Result<WindowPtr> build_window_impl(WindowConfig config) = 0;
    // Shows the icon with its menu; its menu events go to deliver_menu_event, its pointer
    // events to deliver_tray_icon_event.
    virtual Status build_tray_impl(const TrayConfig& config) = 0;
    // Grabs a combination not registered before; its presses go to deliver_shortcut.
    virtual Status register_global_shortcut_impl(const Shortcut& shortcut) = 0;
    // Starts handing the application's links to deliver_open_urls.
    virtual Status on_open_url_impl() = 0;
    virtual Status emit_to_pages(const std::string& event, const Json& payload) = 0;
    // `window` is in the table.
    virtual Status subscribe_page_impl(const WindowPtr& window, const std::string& event) = 0;
    virtual void show_message_dialog_impl(const WindowPtr& parent, MessageDialog dialog,
                                          MessageAnswerHandler done) = 0;

    // For backends, from any thread; the handlers run on the calling one.
    void deliver_menu_event(const std::string& item_id);
    void deliver_tray_icon_event(const std::string& tray_id, const TrayIconEvent& event);
    void deliver_shortcut(const Shortcut& shortcut, ShortcutState state);
    void deliver_open_urls(const std::vector<std::string>& urls);
    // Every window in the table, in label order.
    std::vector<WindowPtr> windows() const;
    // Takes a window that has gone out of the table; true when no window is left.
    bool forget_window(const Window& window);
    // At shut-down, on the thread that ran them: releases every handler the shell gave.
    void release_handlers();

    StateRegistry state_;

  private:
    struct Tray {
        std::string id;
        MenuEventHandler on_menu_event;
        TrayIconEventHandler on_icon_event;
    };

    std::shared_ptr<const Context> context_;
    std::mutex listeners_mutex_;
    std::multimap<std::string, EventListener, std::less<>> listeners_;

    mutable std::mutex windows_mutex_;
    std::map<std::string, WindowPtr, std::less<>> windows_;
    std::set<std::string, std::less<>> labels_being_built_;

    std::mutex handlers_mutex_;
    MenuEventHandler menu_event_handler_;
    std::vector<Tray> trays_;
    std::vector<std::pair<Shortcut, ShortcutHandler>> shortcuts_;
    OpenUrlHandler open_url_handler_;
};

}  // namespace kv::platform
