/*
 * Turns the view's load events into started and finished page loads, holding back both for a load
 * that is an awaited error page.
 */
#include "platform/gtk/load_tracker.hpp"

namespace kv::platform::gtk {

void LoadTracker::requested(std::string url) {
    requested_ = std::move(url);
}

void LoadTracker::failed(std::optional<std::string> error_page_for) {
    failed_ = true;
    error_page_for_ = std::move(error_page_for);
}

std::optional<PageLoad> LoadTracker::started(const std::string& view_url) {
    // When the view has no URL yet, the requested URL stands in for it; either way the request is
    // used up here.
    std::string url = view_url.empty() ? std::exchange(requested_, {}) : view_url;
    requested_.clear();
    bool error_page = awaits_error_page(url);
    error_page_for_.reset();
    showing_error_page_ = error_page;
    if (error_page) return std::nullopt;
    failed_ = false;
    return PageLoad{PageLoadKind::Started, std::move(url)};
}

std::optional<PageLoad> LoadTracker::finished(const std::string& view_url) {
    // A finish after an error page, or after a failure, reports nothing; the error-page flag
    // clears once read.
    if (std::exchange(showing_error_page_, false) || failed_) return std::nullopt;
    return PageLoad{PageLoadKind::Finished, view_url};
}

}  // namespace kv::platform::gtk
