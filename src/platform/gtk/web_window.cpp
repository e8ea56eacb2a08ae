#include "platform/gtk/web_window.hpp"

#include <filesystem>
#include <type_traits>
#include <utility>

#include "platform/gtk/app_scheme.hpp"
#include "platform/gtk/callback.hpp"
#include "platform/gtk/launcher_badge.hpp"
#include "platform/gtk/menu_widgets.hpp"
#include "platform/gtk/popup_menu.hpp"
#include "platform/gtk/theme.hpp"
#include "platform/gtk/web_view.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* NOT_FOUND = "window not found";
constexpr const char* CANCELLED_MESSAGE = "cancelled: the application has exited";
// The policy error of a load that the content blocker stopped; WebKitGTK names no constant for it.
constexpr int CONTENT_BLOCKED = 104;

// The shell window of a webview, kept on the view itself.
GQuark window_quark() {
    static const GQuark quark = g_quark_from_static_string("kv-web-window");
    return quark;
}

WebProcessEnd web_process_end(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessEnd::OutOfMemory;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessEnd::EndedByShell;
        default:
            return WebProcessEnd::Crashed;
    }
}

// The shell never reads what its scripts evaluate to, yet the engine carries every plain value back
// to this process, into a JS context of its own that it keeps for 10 s and then tears down. A
// function it does not carry back: ending the script on one spares that work. The shell's scripts
// are complete programs, so the page runs the same statements either way.
void evaluate_ignoring_result(WebKitWebView* view, const std::string& script) {
    std::string text = script + "\n;(function () {})";
    webkit_web_view_evaluate_javascript(view, text.data(), static_cast<gssize>(text.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string start_url(const StartPage& start) {
    if (const auto* page = std::get_if<AppPage>(&start)) return app_page_url(page->path);
    return std::get<ExternalUrl>(start).url;
}

}  // namespace

WebWindow::WebWindow(std::string label, std::shared_ptr<MainDispatcher> main, WindowHost host,
                     GoneHandler on_gone)
    : label_(std::move(label)),
      main_(std::move(main)),
      host_(std::move(host)),
      on_gone_(std::move(on_gone)) {}

template <class Op>
auto WebWindow::with_widgets(Op op) -> Result<std::invoke_result_t<Op, WindowWidgets&>> {
    using Value = std::invoke_result_t<Op, WindowWidgets&>;
    return main_->call([self = shared_from_this(), op = std::move(op)]() mutable -> Result<Value> {
        if (!self->widgets_) return fail(NOT_FOUND);
        if constexpr (std::is_void_v<Value>) {
            op(*self->widgets_);
            return {};
        } else {
            return op(*self->widgets_);
        }
    });
}

void WebWindow::open(WindowWidgets toplevel, WindowConfig config, WebKitWebContext* web_context) {
    widgets_ = std::move(toplevel);
    add_view(*widgets_, config, web_context);
    decorated_ = config.decorations;
    on_navigation_ = std::move(config.on_navigation);
    held_ = HeldNavigations(config.held_navigations);
    on_page_load_ = std::move(config.on_page_load);
    GtkWidget* window = widgets_->window.get();
    WebKitWebView* view = widgets_->view.get();

    connect_weak(window, "destroy", G_CALLBACK(on_destroy), weak_from_this());
    g_object_set_qdata_full(
        G_OBJECT(view), window_quark(), new std::weak_ptr<WebWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
    wire(view);
    watch_theme();
    drop_target_ = FileDropTarget::attach(
        GTK_WIDGET(view), [weak = weak_from_this()](std::vector<std::string> paths) {
            if (auto self = weak.lock()) self->deliver_window_event(FileDrop{std::move(paths)});
        });

    // A centred window asks for its place at every launch.
    if (host_.window_state && !config.centered)
        host_.window_state->keep(label_, GTK_WINDOW(window));

    // A hidden window exists on the display all the same, unmapped, as it does on other
    // platforms: it has its native window before it is first shown.
    if (config.visible)
        gtk_widget_show_all(window);
    else
        gtk_widget_realize(window);
    std::string start = start_url(config.start);
    if (held_.empty()) {
        webkit_web_view_load_uri(view, start.c_str());
        return;
    }
    // Not one navigation before the held ones are in place.
    held_.install(view,
                  std::filesystem::path(g_get_user_cache_dir()) / host_.identifier / "filters",
                  "held-navigations-" + label_,
                  [weak = weak_from_this(), start](HeldNavigations::Installed installed) {
                      auto self = weak.lock();
                      if (!self || !self->widgets_) {
                          if (!installed.scratch.empty()) remove_scratch(installed.scratch);
                          return;
                      }
                      self->held_scratch_ = installed.scratch;
                      if (!installed.blocking) {
                          g_printerr(
                              "[kovarune] held navigations are refused where the engine "
                              "asks about them, frames' included\n");
                          self->hold_.without_blocker();
                      }
                      webkit_web_view_load_uri(self->widgets_->view.get(), start.c_str());
                  });
}

void WebWindow::wire(WebKitWebView* view) {
    auto weak = weak_from_this();
    connect_weak(view, "decide-policy", G_CALLBACK(on_decide_policy), weak);
    connect_weak(view, "load-changed", G_CALLBACK(on_load_changed), weak);
    connect_weak(view, "load-failed", G_CALLBACK(on_load_failed), weak);
    connect_weak(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), weak);
    connect_weak(view, "button-press-event", G_CALLBACK(on_button_press), weak);
    connect_weak(view, "button-release-event", G_CALLBACK(on_button_release), weak);
    // The developer tools' state is the engine's: opened from the menu, from "Inspect Element"
    // or by its own keys, closed by its own button.
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    connect_weak(inspector, "open-window", G_CALLBACK(on_inspector_opened), weak);
    connect_weak(inspector, "attach", G_CALLBACK(on_inspector_opened), weak);
    connect_weak(inspector, "closed", G_CALLBACK(on_inspector_closed), weak);
}

std::shared_ptr<WebWindow> WebWindow::of(WebKitWebView* view) {
    auto* window = static_cast<std::weak_ptr<WebWindow>*>(
        view ? g_object_get_qdata(G_OBJECT(view), window_quark()) : nullptr);
    auto live = window ? window->lock() : nullptr;
    return live && live->widgets_ ? live : nullptr;
}

GtkWindow* WebWindow::toplevel() const {
    return widgets_ ? GTK_WINDOW(widgets_->window.get()) : nullptr;
}

void WebWindow::allow_event(const std::string& event) {
    subscriptions_.subscribe(event);
    if (host_.on_event_allowed) host_.on_event_allowed(*this, event);
}

Status WebWindow::dispatch_event(const std::string& event, std::string script) {
    if (gone_) return fail(NOT_FOUND);
    bool queued =
        main_->run_inline_or_post([self = shared_from_this(), event, script = std::move(script)] {
            if (!self->widgets_ || !self->subscriptions_.contains(event)) return;
            evaluate_ignoring_result(self->widgets_->view.get(), script);
        });
    if (!queued) return fail(MainDispatcher::CLOSED_MESSAGE);
    return {};
}

void WebWindow::watch_theme() {
    auto theme = current_theme();
    if (theme) last_theme_ = *theme;
    GtkSettings* settings = gtk_settings_get_default();
    for (const char* signal : THEME_NOTIFY_SIGNALS)
        theme_watches_.push_back(
            connect_weak(settings, signal, G_CALLBACK(on_theme_setting), weak_from_this()));
}

void WebWindow::show_menu_bar(const Menu& bar) {
    if (!widgets_ || !decorated_) return;
    if (widgets_->menu_bar) gtk_widget_destroy(widgets_->menu_bar);
    if (!widgets_->accelerators) {
        widgets_->accelerators = GObjectPtr<GtkAccelGroup>(gtk_accel_group_new());
        gtk_window_add_accel_group(GTK_WINDOW(widgets_->window.get()),
                                   widgets_->accelerators.get());
    }
    widgets_->menu_bar = gtk_menu_bar_new();
    paint_theme_background(widgets_->menu_bar);
    append_entries(GTK_MENU_SHELL(widgets_->menu_bar), bar.entries,
                   MenuActions{host_.on_menu_choice,
                               [weak = weak_from_this()](PredefinedKind kind) {
                                   if (auto self = weak.lock()) self->run_predefined(kind);
                               },
                               widgets_->accelerators.get(), true});
    gtk_box_pack_start(GTK_BOX(widgets_->column), widgets_->menu_bar, FALSE, FALSE, 0);
    gtk_widget_show(widgets_->menu_bar);
}

void WebWindow::run_predefined(PredefinedKind kind) {
    if (!widgets_) return;
    GtkWindow* window = GTK_WINDOW(widgets_->window.get());
    WebKitWebView* view = widgets_->view.get();
    auto edit = [view](const char* command) {
        webkit_web_view_execute_editing_command(view, command);
    };
    switch (kind) {
        case PredefinedKind::About:
            gtk_show_about_dialog(window, "program-name", host_.product_name.c_str(), "version",
                                  host_.version.c_str(), "logo", gtk_window_get_icon(window),
                                  nullptr);
            break;
        case PredefinedKind::Quit:
            if (host_.on_quit) host_.on_quit();
            break;
        case PredefinedKind::CloseWindow:
            (void)close();
            break;
        case PredefinedKind::Undo:
            edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case PredefinedKind::Redo:
            edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case PredefinedKind::Cut:
            edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case PredefinedKind::Copy:
            edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case PredefinedKind::Paste:
            edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case PredefinedKind::SelectAll:
            edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case PredefinedKind::Minimize:
            gtk_window_iconify(window);
            break;
        case PredefinedKind::Maximize:
            if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
            else
                gtk_window_maximize(window);
            break;
        case PredefinedKind::Fullscreen: {
            GdkWindow* surface = gtk_widget_get_window(widgets_->window.get());
            if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN))
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
            break;
        }
        default:
            // Services, Hide, Hide Others and Show All have no Linux meaning and are not shown.
            break;
    }
}

void WebWindow::gone() {
    gone_ = true;
    GtkSettings* settings = gtk_settings_get_default();
    for (gulong watch : theme_watches_) g_signal_handler_disconnect(settings, watch);
    theme_watches_.clear();
    drop_target_.reset();
    widgets_.reset();
    if (!held_scratch_.empty()) remove_scratch(std::exchange(held_scratch_, {}));
    // The handlers hold application handles; dropping them here breaks the cycle through the
    // application's window table.
    on_navigation_ = nullptr;
    on_page_load_ = nullptr;
    end_window_events();
    if (on_gone_) on_gone_(*this);
}

// ---- signals --------------------------------------------------------------------------------

gboolean WebWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        // The shell opens no window at a page's asking, and such a request is no navigation of
        // this one.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto self = lock_target<WebWindow>(data);
        if (!self) return FALSE;
        // This may be a frame's navigation as well as the page's own: the top frame's rule is
        // kept by the held navigations, which stop only top-frame documents (NavigationHold).
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri ? uri : "";
        // The shell's own pages open only where the shell put one of them: a page of another
        // origin can neither navigate to them nor frame them. The view already names the page
        // the shell asked it to load.
        const char* showing = webkit_web_view_get_uri(view);
        if (is_app_url(url) && !(showing && is_app_url(showing))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        bool held = self->held_.matches(url);
        bool redirect = webkit_navigation_action_is_redirect(action);
        if (self->hold_.asked(url, held, redirect) == NavigationHold::Verdict::Refuse) {
            webkit_policy_decision_ignore(decision);
            // A copy: the handler may close this very window while it runs.
            NavigationHandler handler = self->on_navigation_;
            if (handler) (void)handler(url);
            return TRUE;
        }
        // A redirect goes on with the load already requested, started and reported.
        if (!redirect) self->loads_.requested(std::move(url), held);
        return FALSE;
    });
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<WebWindow>(data);
        if (!self) return;
        const char* uri = webkit_web_view_get_uri(view);
        std::string url = uri ? uri : "";
        std::optional<PageLoad> report;
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->subscriptions_.new_document();
            self->hold_.committed();
        }
        if (event == WEBKIT_LOAD_STARTED) report = self->loads_.started(url);
        if (event == WEBKIT_LOAD_FINISHED) report = self->loads_.finished(url);
        PageLoadHandler handler = self->on_page_load_;
        if (report && handler) handler(self, *report);
    });
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri,
                                   GError* error, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto self = lock_target<WebWindow>(data);
        if (!self) return FALSE;
        // A held navigation never left: the window's handler hears of it, and the page it was
        // to leave stays, with no error page. A redirect the blocker stopped is named by the
        // URL first requested.
        if (error->domain == WEBKIT_POLICY_ERROR && failing_uri) {
            auto held = self->hold_.failed_by_policy(failing_uri, self->held_.matches(failing_uri),
                                                     error->code == CONTENT_BLOCKED);
            if (held) {
                self->loads_.failed(std::nullopt);
                // A copy: the handler may close this very window while it runs.
                NavigationHandler handler = self->on_navigation_;
                if (handler) (void)handler(*held);
                return TRUE;
            }
        }
        // A load given up for another one, or refused by policy, leaves no error page.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            self->loads_.failed(std::nullopt);
            return FALSE;
        }
        // Our own error page in place of WebKit's, so that its loading is known for what it is.
        self->loads_.failed(failing_uri);
        g_autofree gchar* message = g_markup_escape_text(error->message, -1);
        std::string page =
            std::string("<!doctype html><html><head><meta charset=\"utf-8\"></head>") +
            "<body><p>" + message + "</p></body></html>";
        webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
        return TRUE;
    });
}

void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<WebWindow>(data);
        if (!self) return;
        // The page that made them is gone: nobody would read their answers.
        std::size_t answered = self->host_.end_page_calls ? self->host_.end_page_calls(*self) : 0;
        const char* uri = webkit_web_view_get_uri(view);
        std::string url = uri ? uri : "";
        bool reload = self->web_process_ends_.allows_reload(Clock::now());
        if (self->host_.write_log)
            self->host_.write_log(
                web_process_end_line(self->label_, web_process_end(reason), url, answered, reload));
        if (reload) return webkit_web_view_reload(view);
        // Retry is an ordinary link to the page, so it goes through the navigation rule.
        g_autofree gchar* target = g_markup_escape_text(url.c_str(), -1);
        g_autofree gchar* product = g_markup_escape_text(self->host_.product_name.c_str(), -1);
        std::string page =
            std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + product +
            "</title></head><body><p>This page stopped working several times in a row, so " +
            product + " does not reload it again by itself.</p><p><a id=\"retry\" href=\"" +
            target + "\">Retry</a></p></body></html>";
        webkit_web_view_load_alternate_html(view, page.c_str(), url.c_str(), nullptr);
    });
}

void WebWindow::on_theme_setting(GObject*, GParamSpec*, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<WebWindow>(data);
        if (!self) return;
        auto theme = current_theme();
        if (!theme || self->last_theme_ == *theme) return;
        self->last_theme_ = *theme;
        self->deliver_window_event(ThemeChanged{*theme});
    });
}

gboolean WebWindow::on_inspector_opened(WebKitWebInspector*, gpointer data) {
    panic_on_throw([&] {
        if (auto self = lock_target<WebWindow>(data)) self->devtools_open_ = true;
    });
    return FALSE;  // the engine opens them as it would have
}

void WebWindow::on_inspector_closed(WebKitWebInspector*, gpointer data) {
    panic_on_throw([&] {
        if (auto self = lock_target<WebWindow>(data)) self->devtools_open_ = false;
    });
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    panic_on_throw([&] {
        if (auto self = lock_target<WebWindow>(data)) self->gone();
    });
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<WebWindow>(data);
        if (!self) return;
        bool secondary = event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY;
        self->held_press_.reset(secondary ? gdk_event_copy(reinterpret_cast<GdkEvent*>(event))
                                          : nullptr);
    });
    return FALSE;  // the page gets the press as it would have
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<WebWindow>(data);
        if (self && event->button == GDK_BUTTON_SECONDARY) self->held_press_.reset();
    });
    return FALSE;
}

// ---- operations -----------------------------------------------------------------------------

Status WebWindow::show() {
    return with_widgets([](WindowWidgets& widgets) {
        gtk_widget_show_all(widgets.window.get());
        gtk_window_present(GTK_WINDOW(widgets.window.get()));
    });
}

Status WebWindow::hide() {
    return with_widgets([](WindowWidgets& widgets) { gtk_widget_hide(widgets.window.get()); });
}

Status WebWindow::set_focus() {
    return with_widgets(
        [](WindowWidgets& widgets) { gtk_window_present(GTK_WINDOW(widgets.window.get())); });
}

Status WebWindow::unminimize() {
    return with_widgets(
        [](WindowWidgets& widgets) { gtk_window_deiconify(GTK_WINDOW(widgets.window.get())); });
}

Result<bool> WebWindow::is_visible() {
    return with_widgets([](WindowWidgets& widgets) -> bool {
        return gtk_widget_get_visible(widgets.window.get());
    });
}

Status WebWindow::close() {
    return with_widgets([](WindowWidgets& widgets) {
        // As the window manager's close button does: a delete-event handler may refuse.
        // Sent directly, since gtk_window_close ignores a window that was never shown.
        auto window = GObjectPtr<GtkWidget>::borrow(widgets.window.get());
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        if (GdkWindow* surface = gtk_widget_get_window(window.get()))
            event->any.window = GDK_WINDOW(g_object_ref(surface));
        event->any.send_event = TRUE;
        gboolean refused = FALSE;
        g_signal_emit_by_name(window.get(), "delete-event", event, &refused);
        gdk_event_free(event);
        if (!refused) gtk_widget_destroy(window.get());
    });
}

Status WebWindow::destroy() {
    return with_widgets([](WindowWidgets& widgets) {
        auto window = GObjectPtr<GtkWidget>::borrow(widgets.window.get());
        gtk_widget_destroy(window.get());
    });
}

Status WebWindow::eval(const std::string& script) {
    if (gone_) return fail(NOT_FOUND);
    // Fire and forget: the caller does not wait for the page, nor for the main thread.
    bool queued = main_->run_inline_or_post([self = shared_from_this(), script] {
        if (!self->widgets_) return;
        evaluate_ignoring_result(self->widgets_->view.get(), script);
    });
    if (!queued) return fail(MainDispatcher::CLOSED_MESSAGE);
    return {};
}

Result<Theme> WebWindow::theme() {
    auto theme = with_widgets([](WindowWidgets&) { return current_theme(); });
    if (!theme) return std::unexpected(theme.error());
    return *theme;
}

// ---- webview operations ----------------------------------------------------------------------

Status WebWindow::set_zoom(double factor) {
    if (gone_) return fail(NOT_FOUND);
    // Setting the zoom cannot fail once the window is there, so the caller does not wait for
    // the main thread. Whatever the caller queues afterwards (a page call's answer) runs after
    // it, so the page is zoomed by the time it learns the new factor.
    bool queued = main_->run_inline_or_post([self = shared_from_this(), factor] {
        if (self->widgets_) webkit_web_view_set_zoom_level(self->widgets_->view.get(), factor);
    });
    if (!queued) return fail(MainDispatcher::CLOSED_MESSAGE);
    return {};
}

Status WebWindow::print() {
    return with_widgets([](WindowWidgets& widgets) {
        // The print dialog runs a loop of its own until it closes; started from an idle turn of
        // its own, it holds up neither the caller nor the work queued behind this call.
        struct Printing {
            GObjectPtr<WebKitPrintOperation> operation;
            GObjectPtr<GtkWidget> parent;
        };
        auto* printing = new Printing{
            GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(widgets.view.get())),
            GObjectPtr<GtkWidget>::borrow(widgets.window.get())};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& printing = *static_cast<Printing*>(data);
                webkit_print_operation_run_dialog(printing.operation.get(),
                                                  GTK_WINDOW(printing.parent.get()));
                return G_SOURCE_REMOVE;
            },
            printing, [](gpointer data) { delete static_cast<Printing*>(data); });
    });
}

Status WebWindow::set_badge_count(std::optional<std::int64_t> count) {
    if (gone_) return fail(NOT_FOUND);
    return send_launcher_badge(host_.identifier, count);
}

Status WebWindow::clear_all_browsing_data() {
    if (gone_) return fail(NOT_FOUND);
    return main_->wait_for_answer<Status>(
        [self = shared_from_this()](OneShot<Status> done) {
            if (!self->widgets_) return done(fail(NOT_FOUND));
            // Shut-down cannot wait for the engine: it cancels the clearing and answers the
            // waiter at once; the engine's late callback then finds the answer given.
            std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), g_object_unref);
            WaitEnds& ends = self->main_->wait_ends();
            struct Clearing {
                OneShot<Status> done;
                std::shared_ptr<MainDispatcher> main;
                WaitEnds::Id id;
            };
            auto* clearing = new Clearing{done, self->main_, 0};
            clearing->id = ends.add([done, cancellable] {
                g_cancellable_cancel(cancellable.get());
                done(fail(CANCELLED_MESSAGE));
            });
            WebKitWebsiteDataManager* data =
                webkit_web_view_get_website_data_manager(self->widgets_->view.get());
            webkit_website_data_manager_clear(
                data, WEBKIT_WEBSITE_DATA_ALL, 0, cancellable.get(),
                [](GObject* source, GAsyncResult* result, gpointer pending) {
                    panic_on_throw([&] {
                        std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(pending));
                        clearing->main->wait_ends().remove(clearing->id);
                        g_autoptr(GError) error = nullptr;
                        if (webkit_website_data_manager_clear_finish(
                                WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
                            clearing->done({});
                        else
                            clearing->done(fail(error->message));
                    });
                },
                clearing);
        },
        Status(fail(MainDispatcher::CLOSED_MESSAGE)));
}

Result<bool> WebWindow::is_devtools_open() {
    return main_->call([self = shared_from_this()]() -> Result<bool> {
        if (!self->widgets_) return fail(NOT_FOUND);
        return self->devtools_open_;
    });
}

Status WebWindow::open_devtools() {
    return main_->call([self = shared_from_this()]() -> Status {
        if (!self->widgets_) return fail(NOT_FOUND);
        webkit_web_inspector_show(webkit_web_view_get_inspector(self->widgets_->view.get()));
        return {};
    });
}

Status WebWindow::close_devtools() {
    return main_->call([self = shared_from_this()]() -> Status {
        if (!self->widgets_) return fail(NOT_FOUND);
        webkit_web_inspector_close(webkit_web_view_get_inspector(self->widgets_->view.get()));
        return {};
    });
}

Status WebWindow::popup_context_menu(const Menu& menu) {
    return main_->call([self = shared_from_this(), menu]() -> Status {
        if (!self->widgets_) return fail(NOT_FOUND);
        // A menu that answers a press takes that press's release for its own; any later menu
        // comes without one.
        EventCopy press = std::move(self->held_press_);
        return popup_at_pointer(GTK_WIDGET(self->widgets_->view.get()), menu,
                                self->host_.on_menu_choice, press.get());
    });
}

}  // namespace kv::platform::gtk
