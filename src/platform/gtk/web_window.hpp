// A shell window: a GTK toplevel hosting one WebKit webview. Its operations may be called from
// any thread and run on the main thread; once the GTK window is destroyed every operation
// answers "window not found".
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/load_tracker.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/window_widgets.hpp"

namespace kv::platform::gtk {

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
  public:
    // Called on the main thread once the window has been destroyed.
    using GoneHandler = std::function<void(const WebWindow& window)>;

    WebWindow(std::string label, std::shared_ptr<MainDispatcher> main, GoneHandler on_gone);

    // Main thread: creates the widgets, wires the webview's signals, shows the window when the
    // settings ask for it and starts loading the start page.
    void open(WindowConfig config, WebKitWebContext* web_context, const std::optional<Image>& icon);

    std::string label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Result<bool> is_visible() override;
    Status close() override;
    Status destroy() override;
    Status eval(const std::string& script) override;
    Result<Theme> theme() override;
    void on_window_event(WindowEventHandler handler) override;

  private:
    // Runs `op` on the main thread with the live widgets; "window not found" once gone.
    template <class Op>
    auto with_widgets(Op op) -> Result<std::invoke_result_t<Op, WindowWidgets&>>;

    void wire(WebKitWebView* view);
    void watch_theme();
    void deliver(const WindowEvent& event);
    void gone();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri,
                                   GError* error, gpointer data);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    const std::string label_;
    const std::shared_ptr<MainDispatcher> main_;
    GoneHandler on_gone_;
    std::atomic<bool> gone_{false};

    // Main thread only.
    std::optional<WindowWidgets> widgets_;
    NavigationHandler on_navigation_;
    PageLoadHandler on_page_load_;
    LoadTracker loads_;
    std::optional<Theme> last_theme_;
    std::vector<gulong> theme_watches_;
    std::shared_ptr<FileDropTarget> drop_target_;

    std::mutex handlers_mutex_;
    std::vector<WindowEventHandler> event_handlers_;
};

}  // namespace kv::platform::gtk
