// The fake's side of the plug-ins' page commands: subscriptions, message dialogs and the
// current deep link, recorded as application operations.
#include "fake_platform/fake_platform.hpp"

namespace kv::fake {

Status FakeApp::subscribe_page_impl(const platform::WindowPtr& window, const std::string& event) {
    // Logged as "subscribe_page:<label>:<event>"; a scripted failure is returned directly.
    return app_operation("subscribe_page", window->label() + ":" + event);
}

void FakeApp::show_message_dialog_impl(const platform::WindowPtr& parent,
                                       platform::MessageDialog dialog,
                                       platform::MessageAnswerHandler done) {
    // Unlike a save dialog, a failed message dialog answers at once, inside this call, not through
    // a job.
    if (auto shown = app_operation("show_message_dialog", parent->label()); !shown)
        return done(std::unexpected(shown.error()));
    Result<bool> answer = false;
    {
        std::lock_guard lock(mutex_);
        // The dialog is recorded before the dropped check, so a dropped dialog still appears in
        // message_dialogs, but its done never runs.
        message_dialogs_.push_back(std::move(dialog));
        if (message_dialogs_dropped) return;
        if (!message_answers_.empty()) {
            answer = std::move(message_answers_.front());
            message_answers_.pop_front();
        }
    }
    // The answer runs as a job at the current instant; unscripted it is false.
    runtime_.spawn([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

Result<std::optional<std::string>> FakeApp::current_deep_link() {
    if (auto asked = app_operation("current_deep_link"); !asked)
        return std::unexpected(asked.error());
    // Returns current_link as set by the test, nullopt included.
    return current_link;
}

void FakeApp::script_message_dialog(Result<bool> answer) {
    std::lock_guard lock(mutex_);
    message_answers_.push_back(std::move(answer));
}

std::vector<platform::MessageDialog> FakeApp::message_dialogs() const {
    std::lock_guard lock(mutex_);
    return message_dialogs_;
}

}  // namespace kv::fake
