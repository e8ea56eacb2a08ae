#include "platform/navigation_hold.hpp"

#include <utility>

namespace kv::platform {

NavigationHold::Verdict NavigationHold::asked(const std::string& url, bool held, bool redirect) {
    if (!blocker_) return held ? Verdict::Refuse : Verdict::GoAhead;
    // A navigation that is no redirect begins a load of its own: a redirect remembered from an
    // earlier one (a frame's, which the blocker let through) names nothing any more.
    if (!redirect)
        held_redirect_.reset();
    else if (held)
        held_redirect_ = url;
    return Verdict::GoAhead;
}

std::optional<std::string> NavigationHold::failed_by_policy(const std::string& failing_url,
                                                            bool failing_held,
                                                            bool content_blocked) {
    auto redirect = std::exchange(held_redirect_, std::nullopt);
    // Without a blocker the engine was told no at its asking, and the handler heard of it then.
    if (!blocker_) return std::nullopt;
    if (failing_held) return failing_url;
    if (content_blocked && redirect) return redirect;
    return std::nullopt;
}

}  // namespace kv::platform
