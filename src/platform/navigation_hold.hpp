// How a window keeps the navigations it holds back (its settings' held_navigations) when the
// engine stops them with a content blocker limited to top-frame documents. Such a blocker lets
// every frame keep its own navigations, but it reports a redirect it stopped under the URL
// first requested, and an engine that cannot compile it stops nothing. Both are answered here:
// a held redirect's target is remembered until the blocker's failure names it, and without a
// blocker held navigations are refused where the engine asks about them, frames' included,
// since that question cannot tell them apart.
#pragma once

#include <optional>
#include <string>

namespace kv::platform {

class NavigationHold {
  public:
    enum class Verdict { GoAhead, Refuse };

    // The engine has no content blocker for this window: from now on refuse() decides alone.
    void without_blocker() { blocker_ = false; }
    bool has_blocker() const { return blocker_; }

    // The engine asks whether a navigation to `url` (of the top frame or of a frame) may go
    // ahead; `held` when its URL is one the window holds, `redirect` when a server sent the
    // load there. Refuse: stop it and hand `url` to the window's navigation handler.
    Verdict asked(const std::string& url, bool held, bool redirect);
    // The top frame's load failed by policy; `failing_url` is the URL the engine names and
    // `failing_held` whether that one is held. The held navigation it was, to hand to the
    // navigation handler, or nothing for any other failure.
    std::optional<std::string> failed_by_policy(const std::string& failing_url, bool failing_held,
                                                bool content_blocked);
    // The top frame committed a document: no redirect of the load before it is pending.
    void committed() { held_redirect_.reset(); }

  private:
    bool blocker_ = true;
    std::optional<std::string> held_redirect_;
};

}  // namespace kv::platform
