/*
 * Filters a webview's load events: a held navigation, or an error page that follows a failure, is
 * reported as neither started nor finished.
 */
#include "platform/load_tracker.hpp"

#include <utility>

namespace kv::platform {

void LoadTracker::requested(std::string url, bool held) {
    requested_ = Request{std::move(url), held};
}

void LoadTracker::failed(std::optional<std::string> error_page_for) {
    failed_ = true;
    error_page_for_ = std::move(error_page_for);
}

std::optional<PageLoad> LoadTracker::started(const std::string& view_url) {
    // The pending request is consumed here. Without one, the view's URL names the load.
    Request load = std::exchange(requested_, std::nullopt).value_or(Request{view_url});
    bool error_page = error_page_for_ == load.url;
    error_page_for_.reset();
    quiet_ = error_page || load.held;
    if (quiet_) return std::nullopt;
    // failed_ is cleared only by a reported start, so a failure still suppresses Finished through
    // the quiet error page that follows it.
    failed_ = false;
    return PageLoad{PageLoadKind::Started, std::move(load.url)};
}

std::optional<PageLoad> LoadTracker::finished(const std::string& view_url) {
    if (std::exchange(quiet_, false) || failed_) return std::nullopt;
    return PageLoad{PageLoadKind::Finished, view_url};
}

}  // namespace kv::platform
