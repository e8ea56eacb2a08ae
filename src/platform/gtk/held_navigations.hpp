// The top-frame navigations a window holds back before any request is made (its settings'
// held_navigations). WebKitGTK's policy decision cannot tell a frame's navigation from the
// page's own, so the engine's content blocker stops them, limited to top-frame documents; the
// window hears of each one as a load that failed by policy (NavigationHold says which).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace kv::platform::gtk {

class HeldNavigations {
  public:
    HeldNavigations() = default;
    explicit HeldNavigations(const std::vector<std::string>& patterns);

    bool empty() const { return sources_.empty(); }
    bool matches(const std::string& url) const;

    struct Installed {
        // False when the engine could compile the rules nowhere: the window then refuses held
        // navigations where the engine asks about them.
        bool blocking = false;
        // A directory this process made for them, when `store` could not take them; the window
        // removes it with remove_scratch when it goes.
        std::filesystem::path scratch{};
    };

    // Main thread: compiles the content-blocker rules into `store`, or else into a directory of
    // this process's own, and adds them to `view`'s content manager, then runs `ready` with
    // what it could do. Each failure is written to standard error.
    void install(WebKitWebView* view, const std::filesystem::path& store, const std::string& name,
                 std::function<void(Installed)> ready) const;

  private:
    std::vector<std::string> sources_;
    std::vector<std::regex> patterns_;
};

void remove_scratch(const std::filesystem::path& scratch);

}  // namespace kv::platform::gtk
