// The deep-link plug-in's state: the application's URL schemes, the links this launch was
// given, and the current link that pages may ask for. Free of the toolkit.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace kv::platform {

class DeepLinkPlugin {
  public:
    // Keeps the links of `schemes` among this launch's `argv` for the open-URL callback.
    DeepLinkPlugin(std::vector<std::string> schemes, const std::vector<std::string>& argv);

    // Main thread: the open-URL callback, which receives this launch's links once.
    void set_handler(OpenUrlHandler handler) { handler_ = std::move(handler); }
    // Main thread: hands the launch's links, if any, to the callback as one event, the first
    // time it is called with a callback installed.
    void deliver_launch_links(const AppHandle& app);
    // Any thread: the links among a later launch's arguments.
    void note_later_launch(const std::vector<std::string>& argv);
    // Any thread: the last link received, or nullopt.
    std::optional<std::string> current() const;
    // Main thread: drops the callback, whose closures are the shell's.
    void drop_handler() { handler_ = nullptr; }

  private:
    void note(const std::vector<std::string>& links);

    std::vector<std::string> schemes_;
    std::vector<std::string> launch_links_;  // main thread
    OpenUrlHandler handler_;                 // main thread
    mutable std::mutex current_mutex_;
    std::optional<std::string> current_;
};

}  // namespace kv::platform
