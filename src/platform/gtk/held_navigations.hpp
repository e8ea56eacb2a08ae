// The top-frame navigations a window holds back before any request is made (its settings'
// held_navigations). WebKitGTK's policy decision cannot tell a frame's navigation from the
// page's own, so the engine's content blocker stops them, limited to top-frame documents; the
// window hears of each one as a load that failed by policy.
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

    // Main thread: compiles the content-blocker rules into `store` and adds them to `view`'s
    // content manager, then runs `ready`, also when they could not be compiled (which is written
    // to standard error: the navigations then go ahead).
    void install(WebKitWebView* view, const std::filesystem::path& store, const std::string& name,
                 std::function<void()> ready) const;

  private:
    std::vector<std::string> sources_;
    std::vector<std::regex> patterns_;
};

}  // namespace kv::platform::gtk
