// Which of WebKit's load events the shell hears of. WebKit reports a failed load as finished,
// and then loads an error page in its place with events of its own; the shell hears of a
// Finished only for a load that did not fail, and of nothing for the error page.
#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace kv::platform::gtk {

class LoadTracker {
  public:
    // A navigation to `url` was allowed in the view.
    void requested(std::string url);
    // The current load failed; `error_page_for` is the URL an error page is now loaded for.
    void failed(std::optional<std::string> error_page_for);
    // WebKit's started and finished events with the view's URI at that moment; each gives the
    // load to report, if any. A view has no URI yet when a page's script navigates it away
    // from a document that never committed; the URL requested last stands in for it then.
    std::optional<PageLoad> started(const std::string& view_url);
    std::optional<PageLoad> finished(const std::string& view_url);

  private:
    bool awaits_error_page(const std::string& url) const { return error_page_for_ == url; }

    bool failed_ = false;
    std::optional<std::string> error_page_for_;
    bool showing_error_page_ = false;
    std::string requested_;
};

}  // namespace kv::platform::gtk
