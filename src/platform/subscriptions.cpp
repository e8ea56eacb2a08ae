/*
 * Keeps undelivered event scripts in arrival order and releases them by event name.
 */
#include "platform/subscriptions.hpp"

#include <algorithm>

namespace kv::platform {

void HeldEvents::hold(std::string event, std::string script) {
    held_.push_back({std::move(event), std::move(script)});
}

std::optional<std::string> HeldEvents::release(std::string_view event) {
    auto released =
        std::ranges::stable_partition(held_, [&](const Held& held) { return held.event != event; });
    if (released.empty()) return std::nullopt;
    std::string scripts;
    for (const Held& held : released) scripts += held.script + ";\n";
    held_.erase(released.begin(), released.end());
    return scripts;
}

}  // namespace kv::platform
