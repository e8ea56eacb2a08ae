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
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"
#include "platform/file_dialog.hpp"
#include "platform/handles.hpp"
#include "platform/json.hpp"
#include "platform/menu.hpp"
#include "platform/plugins.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/shortcut.hpp"
#include "platform/state.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace kv::platform {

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
    // The save-file dialog, shown without parent, title or starting folder. Returns at once, so
    // that no thread waits for the user; `done` is called once, on a worker thread, when the
    // dialog closes. The application ending with the dialog open cancels it.
    virtual void save_file_dialog([[maybe_unused]] std::string suggested_name,
                                  [[maybe_unused]] std::vector<FileFilter> filters,
                                  SaveChoiceHandler done) {
        runtime().spawn([done = std::move(done)] { done(unsupported()); });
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

}  // namespace kv::platform
