/*
 * Implements a recording test backend in which nothing happens until the test drives it.
 * FakeRuntime keeps jobs in a queue ordered by time and runs them only when advance is called,
 * moving a virtual clock as it goes. FakeWindow and FakeApp append each operation to the app's
 * operations list, apply one-shot scripted failures, and keep the state a test reads back.
 * Failures scripted for a window not yet built wait in the app until it is built. Asynchronous
 * answers (probes, save dialogs) arrive only as runtime jobs. run_app builds a FakeApp and stores
 * what it saw in last_run.
 */
#include "fake_platform/fake_platform.hpp"

#include <algorithm>
#include <utility>

// With sanitizers GCC 12 inlines the library's regex compiler so that it warns of members of
// its own states as maybe uninitialized: a false alarm inside the standard library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace kv::fake {

// ---- runtime ------------------------------------------------------------------------------

void FakeRuntime::spawn(std::function<void()> job) {
    // The job is queued at the current virtual instant, not run here; it runs on the next advance
    // or run_ready.
    schedule_at(now(), std::move(job));
}

void FakeRuntime::schedule_at(Instant when, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // The sequence number breaks ties between equal times, so jobs due at the same instant run in
    // the order they were scheduled.
    jobs_.push(Job{when, next_sequence_++, std::move(job)});
}

Instant FakeRuntime::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeRuntime::tcp_probe(std::string host, std::uint16_t port, Duration timeout,
                            std::function<void(bool)> done) {
    ProbeOutcome outcome{false, Duration::zero()};
    {
        std::lock_guard lock(mutex_);
        // Every call is logged, scripted or not. Outcomes are used first in, first out, and an
        // unscripted probe reports offline after zero time.
        probe_calls_.push_back({host, port, timeout});
        if (!scripted_probes_.empty()) {
            outcome = scripted_probes_.front();
            scripted_probes_.pop_front();
        }
    }
    // A probe never outlasts its bound.
    bool online = outcome.online && outcome.takes < timeout;
    // A scripted {online, 3s} against a 2s timeout reports false at now + 2s. With {online, 1s} it
    // reports true at now + 1s. The answer is a job, so done runs only when the clock is advanced.
    schedule_at(now() + std::min(outcome.takes, timeout), [done, online] { done(online); });
}

void FakeRuntime::advance(Duration step) {
    Instant target;
    {
        std::lock_guard lock(mutex_);
        // The target is fixed here, so jobs that running jobs schedule at or before it still run
        // in this call, while later ones wait.
        target = now_ + step;
    }
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            // The top job is read under the lock, and its when is used before pop, because pop
            // destroys it.
            if (jobs_.empty() || jobs_.top().when > target) break;
            job = std::move(jobs_.top().run);
            // A job scheduled in the past runs without moving the clock back.
            now_ = std::max(now_, jobs_.top().when);
            jobs_.pop();
        }
        // The job runs with the lock released, so it may call spawn, schedule_at or now, which
        // lock the same non-recursive mutex.
        job();
    }
    std::lock_guard lock(mutex_);
    // The clock ends at the target even when no job was due, so advance(5s) on an empty queue
    // still moves now by 5s.
    now_ = std::max(now_, target);
}

std::size_t FakeRuntime::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void FakeRuntime::drop_pending() {
    // Dropped outside the lock: a task's frame goes with its job.
    decltype(jobs_) dropped;
    {
        std::lock_guard lock(mutex_);
        // After the swap the queue is empty. The old jobs are destroyed when dropped leaves scope,
        // after the lock is released, so their destructors can lock mutex_ without deadlock.
        dropped.swap(jobs_);
    }
}

void FakeRuntime::script_probe(ProbeOutcome outcome) {
    std::lock_guard lock(mutex_);
    scripted_probes_.push_back(outcome);
}

std::vector<FakeRuntime::ProbeCall> FakeRuntime::probes() const {
    std::lock_guard lock(mutex_);
    return probe_calls_;
}

// ---- window -------------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeApp& app, platform::WindowConfig config)
    : app_(app), config_(std::move(config)), visible_(config_.visible) {}

Status FakeWindow::record(const std::string& op, const std::string& detail) {
    // The operation is logged before any failure check, so failed and post-close calls also appear
    // in operations.
    app_.log_operation(config_.label + "." + op + (detail.empty() ? "" : ":" + detail));
    // A window that is gone fails before scripted failures are looked at, so a scripted failure
    // stays queued.
    if (gone_) return fail("window not found");
    if (auto found = failures_.find(op); found != failures_.end()) {
        std::string message = found->second;
        // A scripted failure is used once: only the next call of that op fails.
        failures_.erase(found);
        return fail(message);
    }
    return {};
}

Status FakeWindow::show() {
    auto status = record("show");
    // State changes only on success, so a scripted failure of show leaves visible_ as it was.
    if (status) visible_ = true;
    return status;
}

Status FakeWindow::hide() {
    auto status = record("hide");
    if (status) visible_ = false;
    return status;
}

Status FakeWindow::set_focus() {
    auto status = record("set_focus");
    if (status) focused_ = true;
    return status;
}

Status FakeWindow::unminimize() {
    return record("unminimize");
}

Result<bool> FakeWindow::is_visible() {
    // The scripted error is passed through unchanged as the Result's error.
    if (auto status = record("is_visible"); !status) return std::unexpected(status.error());
    return visible_;
}

Status FakeWindow::close() {
    return end("close");
}

Status FakeWindow::destroy() {
    return end("destroy");
}

// Both ways a window goes: without a close prompt, the fake's close ends it at once.
Status FakeWindow::end(const std::string& op) {
    auto status = record(op);
    if (status) {
        // gone_ is set before the events end and the app forgets the window. Every later call then
        // logs and fails with "window not found".
        gone_ = true;
        visible_ = false;
        end_window_events();
        app_.forget(*this);
    }
    return status;
}

Status FakeWindow::eval(const std::string& script) {
    auto status = record("eval", script);
    if (status) scripts_.push_back(script);
    return status;
}

Result<platform::Theme> FakeWindow::theme() {
    if (auto status = record("theme"); !status) return std::unexpected(status.error());
    // The call is logged even when current_theme is nullopt and the lookup then fails.
    if (!current_theme) return fail("theme unavailable");
    return *current_theme;
}

Status FakeWindow::set_zoom(double factor) {
    // std::exchange clears the hook before calling it, so it fires once, and a set_zoom made
    // inside it does not fire it again. It runs before record, so it fires even when the zoom then
    // fails.
    if (while_zooming) std::exchange(while_zooming, nullptr)(factor);
    auto status = record("set_zoom");
    if (status) zoom_ = factor;
    return status;
}

Status FakeWindow::print() {
    return record("print");
}

Status FakeWindow::set_badge_count(std::optional<std::int64_t> count) {
    // The detail is the number, or "none" when the badge is cleared.
    auto status = record("set_badge_count", count ? std::to_string(*count) : "none");
    if (status) badge_ = count;
    return status;
}

Status FakeWindow::clear_all_browsing_data() {
    return record("clear_all_browsing_data");
}

Result<bool> FakeWindow::is_devtools_open() {
    if (auto status = record("is_devtools_open"); !status) return std::unexpected(status.error());
    return devtools_open;
}

Status FakeWindow::open_devtools() {
    auto status = record("open_devtools");
    if (status) devtools_open = true;
    return status;
}

Status FakeWindow::close_devtools() {
    auto status = record("close_devtools");
    if (status) devtools_open = false;
    return status;
}

Status FakeWindow::popup_context_menu(const platform::Menu& menu) {
    auto status = record("popup_context_menu");
    if (status) context_menus_.push_back(menu);
    return status;
}

std::vector<std::string> FakeWindow::scripts() const {
    return scripts_;
}

bool FakeWindow::request_navigation(const std::string& url) {
    bool held = std::ranges::any_of(config_.held_navigations, [&](const std::string& pattern) {
        return std::regex_search(url,
                                 std::regex(pattern, std::regex::ECMAScript | std::regex::icase));
    });
    if (!held) return true;
    // The handler's return value is discarded. A held navigation always returns false.
    if (config_.on_navigation) (void)config_.on_navigation(url);
    return false;
}

void FakeWindow::page_load(platform::PageLoadKind kind, const std::string& url) {
    if (!config_.on_page_load) return;
    // The handler receives the app's pointer for this label, looked up at the time of the load.
    config_.on_page_load(app_.window(config_.label), platform::PageLoad{kind, url});
}

void FakeWindow::window_event(const platform::WindowEvent& event) {
    deliver_window_event(event);
}

void FakeWindow::fail_next(const std::string& op, std::string message) {
    // Only one message is kept per op, so a second fail_next for the same op replaces the first.
    failures_[op] = std::move(message);
}

// ---- app ----------------------------------------------------------------------------------

FakeApp::FakeApp(std::shared_ptr<const platform::Context> context)
    : platform::App(context ? std::move(context) : std::make_shared<platform::Context>()) {}

std::shared_ptr<FakeApp> FakeApp::create(platform::Context context) {
    // The context is moved into a shared Context that the app keeps.
    return std::make_shared<FakeApp>(std::make_shared<platform::Context>(std::move(context)));
}

// Every window of a fake application is a fake one.
std::shared_ptr<FakeWindow> FakeApp::window(std::string_view label) {
    // static_pointer_cast keeps a null pointer null.
    return std::static_pointer_cast<FakeWindow>(get_window(label));
}

Result<platform::WindowPtr> FakeApp::build_window_impl(platform::WindowConfig config) {
    // Logged before mutex_ is taken, because log_operation locks the same mutex. Every attempt is
    // logged, failed builds included.
    log_operation("build:" + config.label);
    std::lock_guard lock(mutex_);
    // A build failure is not erased, so every build of that label fails until the test changes it.
    if (auto failure = build_failures_.find(config.label); failure != build_failures_.end())
        return fail(failure->second);
    auto label = config.label;
    auto window = std::make_shared<FakeWindow>(*this, std::move(config));
    auto [first, last] = pending_failures_.equal_range(label);
    // Pending failures are applied in multimap order, so of two scripted for the same op the later
    // one wins.
    for (auto it = first; it != last; ++it) window->fail_next(it->second.first, it->second.second);
    // All pending failures for the label are consumed, even if this window never calls those ops.
    pending_failures_.erase(label);
    return window;
}

Result<std::filesystem::path> FakeApp::app_data_dir() {
    // The lookup fails while data_dir is nullopt.
    if (!data_dir) return fail("unknown path");
    return *data_dir;
}

Result<std::filesystem::path> FakeApp::app_local_data_dir() {
    if (!local_data_dir) return fail("unknown path");
    return *local_data_dir;
}

void FakeApp::write_stderr(std::string_view text) {
    std::lock_guard lock(mutex_);
    stderr_ += text;
}

void FakeApp::exit(int status) {
    std::lock_guard lock(mutex_);
    // exit only records the status and the operation "exit:<status>"; nothing stops.
    exit_status_ = status;
    operations_.push_back("exit:" + std::to_string(status));
}

Status FakeApp::app_operation(const std::string& op, const std::string& detail) {
    std::lock_guard lock(mutex_);
    operations_.push_back(op + (detail.empty() ? "" : ":" + detail));
    // Failures are one-shot per op, as in FakeWindow::record.
    if (auto found = app_failures_.find(op); found != app_failures_.end()) {
        std::string message = found->second;
        app_failures_.erase(found);
        return fail(message);
    }
    return {};
}

void FakeApp::save_file_dialog(std::string suggested_name,
                               std::vector<platform::FileFilter> filters,
                               platform::SaveChoiceHandler done) {
    // A failure is delivered through a spawned job rather than directly, so the handler sees it
    // only after the clock is advanced. A failed dialog is not added to save_dialogs.
    if (auto status = app_operation("save_file_dialog", suggested_name); !status)
        return runtime_.spawn([done, status] { done(std::unexpected(status.error())); });
    std::lock_guard lock(mutex_);
    save_dialogs_.push_back({std::move(suggested_name), std::move(filters)});
    // A parked handler holds no job, so pending() does not count it.
    if (save_dialogs_stay_open) {
        open_save_dialogs_.push_back(std::move(done));
        return;
    }
    // With no scripted answer the dialog answers nullopt, which stands for a cancel.
    std::optional<std::filesystem::path> answer;
    if (!save_answers_.empty()) {
        answer = save_answers_.front();
        save_answers_.pop_front();
    }
    runtime_.spawn([done, answer] { done(answer); });
}

void FakeApp::close_save_dialogs() {
    std::vector<platform::SaveChoiceHandler> open;
    {
        std::lock_guard lock(mutex_);
        // Clearing the flag first means dialogs opened from the answers' jobs are answered at
        // once.
        save_dialogs_stay_open = false;
        open.swap(open_save_dialogs_);
    }
    for (auto& done : open) {
        std::optional<std::filesystem::path> answer;
        {
            std::lock_guard lock(mutex_);
            // Answers are taken in parked order and spawned with rising sequence numbers, so
            // handlers run in the order their dialogs opened.
            if (!save_answers_.empty()) {
                answer = save_answers_.front();
                save_answers_.pop_front();
            }
        }
        runtime_.spawn([done, answer] { done(answer); });
    }
}

Result<bool> FakeApp::autostart_is_enabled() {
    if (auto status = app_operation("autostart_is_enabled"); !status)
        return std::unexpected(status.error());
    return autostart_enabled;
}

Status FakeApp::autostart_enable() {
    auto status = app_operation("autostart_enable");
    if (status) autostart_enabled = true;
    return status;
}

Status FakeApp::autostart_disable() {
    auto status = app_operation("autostart_disable");
    if (status) autostart_enabled = false;
    return status;
}

Result<std::optional<platform::Menu>> FakeApp::set_menu(platform::Menu bar) {
    if (auto status = app_operation("set_menu"); !status) return std::unexpected(status.error());
    std::lock_guard lock(mutex_);
    // Returns the menu that was installed before, nullopt the first time.
    return std::exchange(app_menu_, std::move(bar));
}

Status FakeApp::open_url(std::string url) {
    return app_operation("open_url", url);
}

Status FakeApp::build_tray_impl(const platform::TrayConfig& config) {
    // The attempt is logged with the tray id, but tray_ changes only on success.
    auto status = app_operation("build_tray", config.id);
    std::lock_guard lock(mutex_);
    if (status) tray_ = config;
    return status;
}

Status FakeApp::register_global_shortcut_impl(const platform::Shortcut& shortcut) {
    auto status = app_operation("register_global_shortcut");
    std::lock_guard lock(mutex_);
    if (status) shortcut_ = shortcut;
    return status;
}

Status FakeApp::on_open_url_impl() {
    return app_operation("on_open_url");
}

std::optional<platform::Menu> FakeApp::app_menu() const {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

std::optional<platform::TrayConfig> FakeApp::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

std::optional<platform::Shortcut> FakeApp::global_shortcut() const {
    std::lock_guard lock(mutex_);
    return shortcut_;
}

void FakeApp::menu_event(const std::string& item_id) {
    deliver_menu_event(item_id);
}

void FakeApp::tray_icon_event(const platform::TrayIconEvent& event) {
    std::optional<std::string> id;
    {
        std::lock_guard lock(mutex_);
        // The id is copied under the lock, and the event is delivered after the lock is released.
        // Without a tray the event is dropped.
        if (tray_) id = tray_->id;
    }
    if (id) deliver_tray_icon_event(*id, event);
}

void FakeApp::shortcut_event(platform::ShortcutState state) {
    // With no registered shortcut the event is dropped.
    std::optional<platform::Shortcut> shortcut = global_shortcut();
    if (shortcut) deliver_shortcut(*shortcut, state);
}

void FakeApp::open_urls(const std::vector<std::string>& urls) {
    deliver_open_urls(urls);
}

void FakeApp::fail_next_app(const std::string& op, std::string message) {
    std::lock_guard lock(mutex_);
    app_failures_[op] = std::move(message);
}

void FakeApp::script_save_dialog(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(answer));
}

std::vector<FakeApp::SaveDialog> FakeApp::save_dialogs() const {
    std::lock_guard lock(mutex_);
    return save_dialogs_;
}

Status FakeApp::emit_to_pages(const std::string& event, const platform::Json& payload) {
    std::lock_guard lock(mutex_);
    // Emits are recorded and never fail.
    emitted_.push_back({event, payload});
    return {};
}

std::vector<std::string> FakeApp::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

void FakeApp::clear_operations() {
    std::lock_guard lock(mutex_);
    operations_.clear();
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::string FakeApp::stderr_text() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

std::optional<int> FakeApp::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

void FakeApp::fail_build(const std::string& label, std::string message) {
    std::lock_guard lock(mutex_);
    build_failures_[label] = std::move(message);
}

void FakeApp::fail_next(const std::string& label, const std::string& op, std::string message) {
    // An existing window takes the failure directly. Otherwise it waits in pending_failures_ until
    // a window with this label is built.
    if (auto existing = window(label)) return existing->fail_next(op, std::move(message));
    std::lock_guard lock(mutex_);
    pending_failures_.emplace(label, std::pair{op, std::move(message)});
}

void FakeApp::shut_down() {
    // Windows are destroyed first, so each logs "<label>.destroy". Handlers are released next, and
    // the queued jobs are dropped last.
    for (auto& window : windows()) (void)window->destroy();
    release_handlers();
    runtime_.drop_pending();
}

void FakeApp::log_operation(std::string entry) {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(entry));
}

// ---- run_app ------------------------------------------------------------------------------

namespace {
// Consumed by the next run_app, once.
std::optional<std::string> next_run_failure;
}

RunRecord& last_run() {
    // A function-local static, shared by all tests in the process and reset by each run_app.
    static RunRecord record;
    return record;
}

void fail_next_run(std::string message) {
    next_run_failure = std::move(message);
}

}  // namespace kv::fake

namespace kv::platform {

Status run_app(AppSpec spec, Context context) {
    auto& record = fake::last_run();
    // The record is cleared first, so nothing survives from an earlier run. Plugins and handler
    // flags are captured even when this run then fails.
    record = {};
    record.plugins = spec.plugins;
    record.has_invoke_handler = static_cast<bool>(spec.invoke_handler);
    record.has_menu_event_handler = static_cast<bool>(spec.menu_event_handler);
    if (fake::next_run_failure) {
        auto message = *fake::next_run_failure;
        fake::next_run_failure.reset();
        // A failing run builds no app, so record.app stays null.
        return fail(message);
    }
    record.app = fake::FakeApp::create(std::move(context));
    // The spec's state is merged in and the menu handler installed before setup runs, so setup
    // sees both.
    record.app->state().merge_from(spec.state);
    record.app->on_menu_event(spec.menu_event_handler);
    // setup_result stays nullopt when the spec has no setup.
    if (spec.setup) record.setup_result = spec.setup(record.app);
    return {};
}

}  // namespace kv::platform
