// Every setting a shell window can be built with: geometry, start page, look and handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/window_events.hpp"

namespace kv::platform {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct LogicalSize {
    double width, height;
    bool operator==(const LogicalSize&) const = default;
};

// A window's start page: a page of the shell's own embedded origin, or an outside URL.
struct AppPage {
    std::string path;  // "index.html"
};
struct ExternalUrl {
    std::string url;  // serialised by the URL module
};
using StartPage = std::variant<AppPage, ExternalUrl>;

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Unset members keep the backend's defaults.
struct WindowConfig {
    std::string label{};
    StartPage start{};
    std::optional<std::string> title{};
    std::optional<LogicalSize> inner_size{};
    std::optional<LogicalSize> min_inner_size{};
    bool resizable = true;
    bool decorations = true;
    bool centered = false;
    bool skip_taskbar = false;
    bool visible = true;
    std::optional<Rgba> background{};
    std::optional<std::string> user_agent{};
    std::vector<std::string> init_scripts{};  // top frame only, at document start
    // Navigations of the top frame whose URL matches one of these patterns (ECMAScript regular
    // expressions without alternation, case-insensitive) are held back before any request is
    // made and handed to on_navigation, which may start a navigation of its own; they do not go
    // ahead whatever it answers. Every other navigation, and every navigation of a frame inside
    // the page, goes ahead unasked.
    std::vector<std::string> held_navigations{};
    NavigationHandler on_navigation{};
    PageLoadHandler on_page_load{};
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
};

}  // namespace kv::platform
