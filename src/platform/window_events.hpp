// What a window reports: page loads, navigation requests, theme changes and file drops.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/handles.hpp"

namespace kv::platform {

enum class Theme { Light, Dark };

enum class PageLoadKind { Started, Finished };
struct PageLoad {
    PageLoadKind kind;
    std::string url;
};

struct ThemeChanged {
    Theme theme;
};
struct FileDrop {
    std::vector<std::string> paths;  // raw bytes of each path, not necessarily UTF-8
};
struct OtherWindowEvent {};
using WindowEvent = std::variant<ThemeChanged, FileDrop, OtherWindowEvent>;

using NavigationHandler = std::function<bool(const std::string& url)>;
using PageLoadHandler = std::function<void(const WindowPtr& window, const PageLoad& load)>;
using WindowEventHandler = std::function<void(const WindowEvent& event)>;

}  // namespace kv::platform
