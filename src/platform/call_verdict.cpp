/*
 * Judges a page call by a fixed order of checks, returning at the first that fails: preflight, a
 * named command, the POST method, an origin, a shell window, a live application, then the
 * permission set. Every verdict carries the caller's origin back for Access-Control-Allow-Origin.
 */
#include "platform/call_verdict.hpp"

#include <utility>

namespace kv::platform {
namespace {

CallVerdict refused(unsigned status, std::string allow_origin, std::string text) {
    return {CallVerdict::Kind::Refused, status, std::move(allow_origin), std::move(text)};
}

}  // namespace

CallVerdict judge_call(const IncomingCall& call, const PermissionCheck* permission_check,
                       std::string_view local_origin) {
    // A missing Origin header and "null" both end up empty, which refuses the call with 403
    // further on.
    std::string origin(call.origin.value_or(""));
    // An opaque origin ("null": sandboxed frames, data: documents) names nobody.
    if (origin == "null") origin.clear();

    // CORS lets the real call follow; nothing runs for a preflight.
    if (call.method == "OPTIONS") return {CallVerdict::Kind::Preflight, 204, std::move(origin), {}};

    if (!call.command)
        return refused(404, std::move(origin), "not a page command: " + std::string(call.address));
    const std::string& command = *call.command;
    if (call.method != "POST")
        return refused(405, std::move(origin),
                       command + " not allowed: page calls are POST requests");
    if (origin.empty())
        return refused(403, std::move(origin),
                       command + " not allowed: the call carries no origin");
    if (!call.window)
        return refused(403, std::move(origin),
                       command + " not allowed: the call comes from no shell window");
    if (!permission_check) return refused(503, std::move(origin), "the application has exited");

    const std::string& label = *call.window;
    CallSite site{command, label, label, CallOrigin{origin == local_origin, origin}};
    // An empty PermissionCheck refuses just as one that returns false does.
    if (!*permission_check || !(*permission_check)(site))
        return refused(403, origin,
                       command + " not allowed on window " + label + " from " + origin);
    return {CallVerdict::Kind::Accepted, 200, std::move(origin), {}, std::move(site)};
}

}  // namespace kv::platform
