#include "platform/gtk/load_tracker.hpp"

namespace kv::platform::gtk {

void LoadTracker::failed(std::optional<std::string> error_page_for) {
    failed_ = true;
    error_page_for_ = std::move(error_page_for);
}

std::optional<PageLoadKind> LoadTracker::started(const std::string& url) {
    bool error_page = awaits_error_page(url);
    error_page_for_.reset();
    showing_error_page_ = error_page;
    if (error_page) return std::nullopt;
    failed_ = false;
    return PageLoadKind::Started;
}

std::optional<PageLoadKind> LoadTracker::finished() {
    if (std::exchange(showing_error_page_, false) || failed_) return std::nullopt;
    return PageLoadKind::Finished;
}

}  // namespace kv::platform::gtk
