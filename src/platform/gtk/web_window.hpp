// A shell window: a GTK toplevel hosting one WebKit webview. Its operations may be called from
// any thread and run on the main thread; once the GTK window is destroyed every operation
// answers "window not found".
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/crash_loop.hpp"
#include "platform/gtk/engine.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/held_navigations.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/popup_menu.hpp"
#include "platform/gtk/window_widgets.hpp"
#include "platform/load_tracker.hpp"
#include "platform/navigation_hold.hpp"
#include "platform/subscriptions.hpp"

namespace kv::platform::gtk {

class WebWindow final : public ShellWindow, public std::enable_shared_from_this<WebWindow> {
  public:
    WebWindow(std::string label, std::shared_ptr<MainDispatcher> main, WindowHost host,
              GoneHandler on_gone);

    // Main thread: takes the toplevel (create_toplevel, perhaps mapped already), adds the
    // webview, wires its signals, shows the window when the settings ask for it and starts
    // loading the start page.
    void open(WindowWidgets toplevel, WindowConfig config, WebKitWebContext* web_context);

    // Main thread: the shell window that hosts `view`, or nullptr for a view of no live window.
    static std::shared_ptr<WebWindow> of(WebKitWebView* view);
    GtkWindow* toplevel() const override;
    void allow_event(const std::string& event) override;
    bool allows(const std::string& event) const override { return subscriptions_.contains(event); }
    Status dispatch_event(const std::string& event, std::string script) override;
    void show_menu_bar(const Menu& bar) override;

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
    Status set_zoom(double factor) override;
    Status print() override;
    Status set_badge_count(std::optional<std::int64_t> count) override;
    Status clear_all_browsing_data() override;
    Result<bool> is_devtools_open() override;
    Status open_devtools() override;
    Status close_devtools() override;
    Status popup_context_menu(const Menu& menu) override;

  private:
    // Runs `op` on the main thread with the live widgets; "window not found" once gone.
    template <class Op>
    auto with_widgets(Op op) -> Result<std::invoke_result_t<Op, WindowWidgets&>>;

    void wire(WebKitWebView* view);
    void watch_theme();
    void run_predefined(PredefinedKind kind);
    void gone();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri,
                                   GError* error, gpointer data);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer data);
    static gboolean on_inspector_opened(WebKitWebInspector*, gpointer data);
    static void on_inspector_closed(WebKitWebInspector*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data);

    const std::string label_;
    const std::shared_ptr<MainDispatcher> main_;
    const WindowHost host_;
    GoneHandler on_gone_;
    std::atomic<bool> gone_{false};

    // Main thread only.
    std::optional<WindowWidgets> widgets_;
    NavigationHandler on_navigation_;
    HeldNavigations held_;
    NavigationHold hold_;
    std::filesystem::path held_scratch_;
    PageLoadHandler on_page_load_;
    LoadTracker loads_;
    std::optional<Theme> last_theme_;
    std::vector<gulong> theme_watches_;
    std::shared_ptr<FileDropTarget> drop_target_;
    PageSubscriptions subscriptions_;
    bool devtools_open_ = false;
    bool decorated_ = true;
    CrashLoop web_process_ends_;
    // The secondary-button press on the view whose release the view has not had yet: the page
    // asks for its context menu in answer to it.
    EventCopy held_press_;
};

}  // namespace kv::platform::gtk
