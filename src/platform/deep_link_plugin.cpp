/*
 * Collects the deep links of this launch and of later ones. This launch's own links wait for the
 * open-URL callback and reach it once. Every batch of links, from either source, updates the
 * current link under a mutex.
 */
#include "platform/deep_link_plugin.hpp"

#include <utility>

#include "platform/launch_links.hpp"

namespace kv::platform {

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes,
                               const std::vector<std::string>& argv)
    : schemes_(std::move(schemes)), launch_links_(links_among(argv, schemes_)) {}

void DeepLinkPlugin::deliver_launch_links(const AppHandle& app) {
    if (!handler_ || launch_links_.empty()) return;
    // Emptying launch_links_ makes every later call return early, so the handler gets these links
    // only once.
    auto links = std::exchange(launch_links_, {});
    note(links);
    handler_(app, links);
}

void DeepLinkPlugin::note_later_launch(const std::vector<std::string>& argv) {
    note(links_among(argv, schemes_));
}

std::optional<std::string> DeepLinkPlugin::current() const {
    std::lock_guard lock(current_mutex_);
    return current_;
}

void DeepLinkPlugin::note(const std::vector<std::string>& links) {
    if (links.empty()) return;
    std::lock_guard lock(current_mutex_);
    // Of a batch, the last link becomes the current one.
    current_ = links.back();
}

}  // namespace kv::platform
