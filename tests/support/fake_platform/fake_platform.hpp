// Recording backend for tests: windows and webviews that log each operation, scriptable
// failures, captured events and standard error, and a runtime on a virtual clock.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/builder.hpp"

namespace kv::fake {

using platform::Duration;
using platform::Instant;

// Jobs run only when the test advances the clock; nothing runs on another thread.
class FakeRuntime final : public platform::Runtime {
  public:
    void spawn(std::function<void()> job) override;
    void schedule_at(Instant when, std::function<void()> job) override;
    Instant now() const override;
    void tcp_probe(std::string host, std::uint16_t port, Duration timeout,
                   std::function<void(bool)> done) override;

    // Runs every job due up to now + step, in time order, moving the clock along.
    void advance(Duration step);
    // Runs the jobs due at the current instant.
    void run_ready() { advance(Duration::zero()); }
    std::size_t pending() const;
    // At shut-down: the jobs not run yet are dropped, as the real runtime drops them when it
    // stops; a background task waiting in one ends with it.
    void drop_pending();

    struct ProbeOutcome {
        bool online;
        Duration takes;
    };
    void script_probe(ProbeOutcome outcome);
    struct ProbeCall {
        std::string host;
        std::uint16_t port;
        Duration timeout;
    };
    std::vector<ProbeCall> probes() const;

  private:
    struct Job {
        Instant when;
        std::uint64_t sequence;
        // Taken out of the queue's top by move, as the real runtime hands its jobs over.
        mutable std::function<void()> run;
        bool operator>(const Job& other) const {
            return when != other.when ? when > other.when : sequence > other.sequence;
        }
    };
    mutable std::mutex mutex_;
    Instant now_{};  // the epoch of the virtual clock
    std::uint64_t next_sequence_ = 0;
    std::priority_queue<Job, std::vector<Job>, std::greater<>> jobs_;
    std::deque<ProbeOutcome> scripted_probes_;
    std::vector<ProbeCall> probe_calls_;
};

class FakeApp;

class FakeWindow final : public platform::Window {
  public:
    FakeWindow(FakeApp& app, platform::WindowConfig config);

    std::string label() const override { return config_.label; }
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Result<bool> is_visible() override;
    Status close() override;
    Status destroy() override;
    Status eval(const std::string& script) override;
    Result<platform::Theme> theme() override;
    Status set_zoom(double factor) override;
    Status print() override;
    Status set_badge_count(std::optional<std::int64_t> count) override;
    Status clear_all_browsing_data() override;
    Result<bool> is_devtools_open() override;
    Status open_devtools() override;
    Status close_devtools() override;
    Status popup_context_menu(const platform::Menu& menu) override;

    const platform::WindowConfig& config() const { return config_; }
    // The last factor the webview accepted; nullopt before the first.
    std::optional<double> zoom() const { return zoom_; }
    // The badge after the last accepted change: outer nullopt before the first change.
    std::optional<std::optional<std::int64_t>> badge() const { return badge_; }
    // Every menu popped up over this window, in order.
    std::vector<platform::Menu> context_menus() const { return context_menus_; }
    bool devtools_open = false;
    // Runs at the start of each set_zoom with its factor, before the webview has taken it: what
    // another thread may do while a zoom is being applied.
    std::function<void(double factor)> while_zooming;
    bool visible() const { return visible_; }
    bool focused() const { return focused_; }
    bool gone() const { return gone_; }
    std::vector<std::string> scripts() const;

    // Drive the webview as the engine would.
    // A navigation of the top frame: false when the window holds it back (the handler has then
    // been given it).
    bool request_navigation(const std::string& url);
    void page_load(platform::PageLoadKind kind, const std::string& url);
    void window_event(const platform::WindowEvent& event);

    // The next call of operation `op` ("show", "eval", ...) fails with `message`.
    void fail_next(const std::string& op, std::string message);
    std::optional<platform::Theme> current_theme = platform::Theme::Light;

  private:
    Status record(const std::string& op, const std::string& detail = {});
    Status end(const std::string& op);
    FakeApp& app_;
    platform::WindowConfig config_;
    bool visible_;
    bool focused_ = false;
    bool gone_ = false;
    std::vector<std::string> scripts_;
    std::optional<double> zoom_;
    std::optional<std::optional<std::int64_t>> badge_;
    std::vector<platform::Menu> context_menus_;
    std::map<std::string, std::string> failures_;
};

class FakeApp final : public platform::App {
  public:
    explicit FakeApp(std::shared_ptr<const platform::Context> context = nullptr);
    static std::shared_ptr<FakeApp> create(platform::Context context = {});

    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> app_local_data_dir() override;
    platform::Runtime& runtime() override { return runtime_; }
    void write_stderr(std::string_view text) override;
    void exit(int status) override;
    void save_file_dialog(std::string suggested_name, std::vector<platform::FileFilter> filters,
                          platform::SaveChoiceHandler done) override;
    Result<bool> autostart_is_enabled() override;
    Status autostart_enable() override;
    Status autostart_disable() override;
    Result<std::optional<platform::Menu>> set_menu(platform::Menu bar) override;
    Status open_url(std::string url) override;

    // What the shell installed: the application menu, the tray, the global shortcut.
    std::optional<platform::Menu> app_menu() const;
    std::optional<platform::TrayConfig> tray() const;
    std::optional<platform::Shortcut> global_shortcut() const;

    // Deliver events as the platform would.
    void menu_event(const std::string& item_id);
    void tray_icon_event(const platform::TrayIconEvent& event);
    void shortcut_event(platform::ShortcutState state);
    void open_urls(const std::vector<std::string>& urls);

    FakeRuntime& clock() { return runtime_; }
    std::shared_ptr<FakeWindow> window(std::string_view label);

    // Every window operation, in order, as "<label>.<op>[:<detail>]"; build attempts as
    // "build:<label>"; application operations as "<op>[:<detail>]".
    std::vector<std::string> operations() const;
    void clear_operations();
    struct Emitted {
        std::string event;
        platform::Json payload;
    };
    std::vector<Emitted> emitted() const;
    std::string stderr_text() const;
    std::optional<int> exit_status() const;

    void fail_build(const std::string& label, std::string message);
    // The next `op` of the window `label` fails, also for a window built later.
    void fail_next(const std::string& label, const std::string& op, std::string message);
    // The next application operation `op` ("save_file_dialog", "autostart_enable", ...) fails.
    void fail_next_app(const std::string& op, std::string message);

    // Save dialogs answer in the order scripted, unscripted ones as cancelled, through a job on
    // the runtime as a worker would. While save_dialogs_stay_open holds they wait instead,
    // holding no job, until close_save_dialogs answers them.
    void script_save_dialog(std::optional<std::filesystem::path> answer);
    bool save_dialogs_stay_open = false;
    void close_save_dialogs();
    struct SaveDialog {
        std::string suggested_name;
        std::vector<platform::FileFilter> filters;
    };
    std::vector<SaveDialog> save_dialogs() const;
    // Launch at login, as the plug-in would record it.
    bool autostart_enabled = false;
    // Data directories; nullopt makes the lookup fail.
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> local_data_dir;

    // What the product does once its main loop has ended: destroys the windows left, releases
    // every handler the shell gave and drops the runtime's pending jobs. A test whose app runs
    // background tasks ends with it, since they hold the application.
    void shut_down();

    void log_operation(std::string entry);
    void forget(const FakeWindow& window) { forget_window(window); }
    platform::StateRegistry& state() { return state_; }

    // ---- the plug-ins' page commands (fake_plugin_commands.cpp) ----
    // Logged as "subscribe_page:<label>:<event>", "show_message_dialog:<label>" and
    // "current_deep_link"; fail_next_app scripts a failure of each.
    Result<std::optional<std::string>> current_deep_link() override;
    std::optional<std::string> current_link;
    // Message dialogs answer in the order scripted, unscripted ones false (closed unasked),
    // through a job on the runtime as the main loop would. While message_dialogs_dropped holds,
    // the fake drops them unanswered instead.
    void script_message_dialog(Result<bool> answer);
    bool message_dialogs_dropped = false;
    std::vector<platform::MessageDialog> message_dialogs() const;

  protected:
    Result<platform::WindowPtr> build_window_impl(platform::WindowConfig config) override;
    Status build_tray_impl(const platform::TrayConfig& config) override;
    Status register_global_shortcut_impl(const platform::Shortcut& shortcut) override;
    Status on_open_url_impl() override;
    Status emit_to_pages(const std::string& event, const platform::Json& payload) override;
    Status subscribe_page_impl(const platform::WindowPtr& window,
                               const std::string& event) override;
    void show_message_dialog_impl(const platform::WindowPtr& parent, platform::MessageDialog dialog,
                                  platform::MessageAnswerHandler done) override;

  private:
    // Logs an application operation as "<op>[:<detail>]" and applies a scripted failure.
    Status app_operation(const std::string& op, const std::string& detail = {});
    FakeRuntime runtime_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> build_failures_;
    std::multimap<std::string, std::pair<std::string, std::string>> pending_failures_;
    std::map<std::string, std::string> app_failures_;
    std::deque<std::optional<std::filesystem::path>> save_answers_;
    std::vector<platform::SaveChoiceHandler> open_save_dialogs_;
    std::vector<SaveDialog> save_dialogs_;
    std::vector<std::string> operations_;
    std::vector<Emitted> emitted_;
    std::string stderr_;
    std::optional<int> exit_status_;
    std::optional<platform::Menu> app_menu_;
    std::optional<platform::TrayConfig> tray_;
    std::optional<platform::Shortcut> shortcut_;
    std::deque<Result<bool>> message_answers_;
    std::vector<platform::MessageDialog> message_dialogs_;
};

// What the fake run_app saw last: the assembled spec and the app it built for setup.
struct RunRecord {
    std::vector<platform::Plugin> plugins;
    std::shared_ptr<FakeApp> app;
    std::optional<Status> setup_result;
    bool has_invoke_handler = false;
    bool has_menu_event_handler = false;
};
RunRecord& last_run();
// When set, run_app fails at once with this text instead of building an app.
void fail_next_run(std::string message);

}  // namespace kv::fake
