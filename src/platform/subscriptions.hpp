// Which events a page receives. A page subscribes to an event through a page call that has
// passed the permission check, and the subscription lasts as long as its document: a new
// document starts with none. Events that the launch sends while no page listens yet (main's
// first page is still loading) are held, and reach the first page that subscribes to them,
// once.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::platform {

// The events that the document showing in one window subscribed to.
class PageSubscriptions {
  public:
    void subscribe(std::string event) { events_.insert(std::move(event)); }
    bool contains(std::string_view event) const { return events_.contains(event); }
    // A new document has committed in the window.
    void new_document() { events_.clear(); }

  private:
    std::set<std::string, std::less<>> events_;
};

// Events that no page subscribed to when they were sent, each with the script that delivers it.
class HeldEvents {
  public:
    void hold(std::string event, std::string script);
    // A page subscribed to `event`: the scripts of every event of that name held, in the order
    // they were held, as one script, so that they reach the same document in their order even
    // when the first one makes the page navigate. They are held no longer; nothing when none
    // waits.
    std::optional<std::string> release(std::string_view event);
    // At shut-down: what still waits reaches no page.
    void clear() { held_.clear(); }

  private:
    struct Held {
        std::string event;
        std::string script;
    };
    std::vector<Held> held_;
};

}  // namespace kv::platform
