#include "platform/page_events.hpp"

namespace kv::platform {
namespace {

// Invalid UTF-8 in a text becomes U+FFFD rather than failing the whole event.
std::string script_literal(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string page_event_script(const std::string& event, const Json& payload) {
    return "window.__KV_IPC__ && window.__KV_IPC__.dispatchEvent(" + script_literal(event) + ", " +
           script_literal(payload) + ")";
}

}  // namespace kv::platform
