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
#include "platform/crash_loop.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/held_navigations.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/window_state_file.hpp"
#include "platform/gtk/window_widgets.hpp"
#include "platform/load_tracker.hpp"
#include "platform/subscriptions.hpp"

namespace kv::platform::gtk {

class WebWindow;

// What a window needs of its application.
class WebWindow;

struct WindowHost {
    std::string identifier;  // names the application's launcher entry (the badge)
    std::string product_name;
    std::string version;
    // Main thread: the id of the item chosen in the window's menu bar or in a menu it popped up.
    std::function<void(const std::string& item_id)> on_menu_choice;
    // Main thread: the menu bar's Quit.
    std::function<void()> on_quit;
    // Main thread: the window's page has just subscribed to the event.
    std::function<void(WebWindow& window, const std::string& event)> on_event_allowed;
    // Keeps the geometry of the windows that are not centred; none without the plug-in.
    std::shared_ptr<const WindowStateFile> window_state{};
    // Main thread: a line for the shell log.
    std::function<void(std::string line)> write_log;
    // Main thread: answers every page call still pending from the window's page, whose web
    // process has ended; gives how many there were.
    std::function<std::size_t(const WebWindow& window)> end_page_calls;
};

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
  public:
    // Called on the main thread once the window has been destroyed.
    using GoneHandler = std::function<void(const WebWindow& window)>;

    WebWindow(std::string label, std::shared_ptr<MainDispatcher> main, WindowHost host,
              GoneHandler on_gone);

    // Main thread: takes the toplevel (create_toplevel, perhaps mapped already), adds the
    // webview, wires its signals, shows the window when the settings ask for it and starts
    // loading the start page.
    void open(WindowWidgets toplevel, WindowConfig config, WebKitWebContext* web_context);

    // Main thread: the shell window that hosts `view`, or nullptr for a view of no live window.
    static std::shared_ptr<WebWindow> of(WebKitWebView* view);
    // Main thread: the toplevel, or nullptr once the window has gone.
    GtkWindow* toplevel() const;
    // Main thread: the page now showing may receive `event` (its subscription was allowed).
    // Every new document starts with none.
    void allow_event(const std::string& event);
    // Main thread: whether the page showing subscribed to `event`.
    bool allows(const std::string& event) const { return subscriptions_.contains(event); }
    // Evaluates `script`, which delivers `event`, when the page showing subscribed to it.
    Status dispatch_event(const std::string& event, std::string script);
    // Main thread: puts `bar` at the top of a decorated window, in place of any bar before;
    // an undecorated window (the splash) shows none. Its predefined items act on this window.
    void show_menu_bar(const Menu& bar);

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
    PageLoadHandler on_page_load_;
    LoadTracker loads_;
    std::optional<Theme> last_theme_;
    std::vector<gulong> theme_watches_;
    std::shared_ptr<FileDropTarget> drop_target_;
    PageSubscriptions subscriptions_;
    bool devtools_open_ = false;
    bool decorated_ = true;
    CrashLoop web_process_ends_;
};

}  // namespace kv::platform::gtk
