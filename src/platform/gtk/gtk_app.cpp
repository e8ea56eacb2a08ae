#include "platform/gtk/gtk_app.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/gtk/page_events.hpp"
#include "platform/gtk/paths.hpp"

namespace kv::platform::gtk {

GtkApp::GtkApp(std::shared_ptr<const Context> context, GObjectPtr<WebKitWebContext> web_context,
               std::shared_ptr<MainDispatcher> main, std::unique_ptr<Runtime> runtime)
    : App(std::move(context)),
      web_context_(std::move(web_context)),
      main_(std::move(main)),
      runtime_(std::move(runtime)),
      loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {}

WindowPtr GtkApp::get_window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
}

Result<WindowPtr> GtkApp::build_window(WindowConfig config) {
    return main_->call([self = self(), config = std::move(config)]() mutable {
        return self->build_on_main(std::move(config));
    });
}

Result<WindowPtr> GtkApp::build_on_main(WindowConfig config) {
    std::string label = config.label;
    {
        std::lock_guard lock(windows_mutex_);
        if (windows_.contains(label))
            return fail("a window with the label `" + label + "` already exists");
    }
    std::weak_ptr<GtkApp> app = self();
    auto window = std::make_shared<WebWindow>(label, main_, [app](const WebWindow& gone) {
        if (auto self = app.lock()) self->forget(gone);
    });
    {
        std::lock_guard lock(windows_mutex_);
        windows_.emplace(label, window);
    }
    window->open(std::move(config), web_context_.get(), context().default_window_icon);
    return window;
}

void GtkApp::forget(const WebWindow& window) {
    bool none_left;
    {
        std::lock_guard lock(windows_mutex_);
        auto found = windows_.find(window.label());
        if (found != windows_.end() && found->second.get() == &window) windows_.erase(found);
        none_left = windows_.empty();
    }
    // As on every desktop: the application ends with its last window.
    if (none_left) quit(0);
}

Result<std::filesystem::path> GtkApp::app_data_dir() {
    return user_data_dir(context().identifier);
}

Result<std::filesystem::path> GtkApp::app_local_data_dir() {
    return user_data_dir(context().identifier);
}

void GtkApp::write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void GtkApp::exit(int status) {
    main_->run_soon([self = self(), status] { self->quit(status); });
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
    std::vector<std::shared_ptr<WebWindow>> left;
    {
        std::lock_guard lock(windows_mutex_);
        for (auto& [label, window] : windows_) left.push_back(window);
    }
    for (auto& window : left) (void)window->destroy();
    web_context_.reset();
    main_->close();
    runtime_.reset();
}

Status GtkApp::emit_to_pages(const std::string& event, const Json& payload) {
    std::vector<std::shared_ptr<WebWindow>> windows;
    {
        std::lock_guard lock(windows_mutex_);
        for (auto& [label, window] : windows_) windows.push_back(window);
    }
    std::string script = page_event_script(event, payload);
    Status result;
    for (auto& window : windows) {
        auto status = window->eval(script);
        if (!status && result) result = status;
    }
    return result;
}

}  // namespace kv::platform::gtk
