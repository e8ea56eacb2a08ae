// Which of a webview's load events the shell hears of, and with which URL. An engine may report
// a failed load as finished and then load an error page in its place with events of its own;
// the shell hears of a Finished only for a load that did not fail, and of nothing for the error
// page. A load the engine holds back before it starts (a held navigation) is not heard of.
#pragma once

#include <optional>
#include <string>

#include "platform/window_events.hpp"

namespace kv::platform {

class LoadTracker {
  public:
    // The engine let a navigation to `url` go ahead; `held` when it is one that the window holds
    // back, which fails before any request is made.
    void requested(std::string url, bool held);
    // The current load failed; `error_page_for` is the URL an error page is now loaded for.
    void failed(std::optional<std::string> error_page_for);
    // The engine's started and finished events with the view's URL at that moment; each gives
    // the load to report, if any. At the start of a load the view may still show the page being
    // left, so the navigation let through last names the load; the view's URL does only when
    // none came before it.
    std::optional<PageLoad> started(const std::string& view_url);
    std::optional<PageLoad> finished(const std::string& view_url);

  private:
    struct Request {
        std::string url;
        bool held = false;
    };

    bool failed_ = false;
    std::optional<std::string> error_page_for_;
    // The load now running is not reported: an error page, or a held navigation.
    bool quiet_ = false;
    std::optional<Request> requested_;
};

}  // namespace kv::platform
