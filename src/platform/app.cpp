#include "platform/app.hpp"

namespace kv::platform {

Status App::emit(const std::string& event, const Json& payload) {
    std::vector<EventListener> matching;
    {
        std::lock_guard lock(listeners_mutex_);
        auto [first, last] = listeners_.equal_range(event);
        for (auto it = first; it != last; ++it) matching.push_back(it->second);
    }
    for (auto& listener : matching) listener(payload);
    return emit_to_pages(event, payload);
}

void App::listen(const std::string& event, EventListener listener) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.emplace(event, std::move(listener));
}

}  // namespace kv::platform
