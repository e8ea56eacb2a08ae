/*
 * Keeps main away from the bare root of a site. navigation_guard lets every target through unless
 * is_erp_root_nav finds an empty or "/" path. In that case it refuses the navigation, and
 * redirect_to_login schedules a location.replace to the same URL with its path set to /login.
 */
#include "windows_navigation.hpp"

#include "url.hpp"
#include "windows.hpp"

namespace kv::windows {

using platform::AppHandle;

namespace {

platform::Task login_redirect_task(AppHandle app, std::string login_url) {
    // A zero sleep moves the eval to a later turn of the runtime, after the guard has already
    // returned its refusal.
    co_await platform::sleep_for(app->runtime(), platform::Duration::zero());
    if (auto main = app->get_window(MAIN)) (void)main->eval(location_replace_script(login_url));
}

}  // namespace

bool is_erp_root_nav(std::string_view text) {
    auto parsed = url::parse(text);
    // A URL that fails to parse never counts as root, so the guard allows it.
    return parsed && (parsed->path.empty() || parsed->path == "/");
}

std::string location_replace_script(std::string_view target) {
    std::string quoted;
    for (char c : target) {
        // Backslash and single quote are escaped because the target sits inside a single-quoted JS
        // literal. For example, a'b becomes a\'b.
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return "window.location.replace('" + quoted + "')";
}

void redirect_to_login(const AppHandle& app, std::string_view text) {
    auto parsed = url::parse(text);
    // An unparsable target gets no redirect, even though the guard would not send one here.
    if (!parsed) return;
    url::set_path(*parsed, "/login");
    app->runtime().spawn(
        [app, login = url::serialize(*parsed)] { login_redirect_task(app, login); });
}

bool navigation_guard(const AppHandle& app, const std::string& target) {
    if (!is_erp_root_nav(target)) return true;
    redirect_to_login(app, target);
    return false;
}

}  // namespace kv::windows
