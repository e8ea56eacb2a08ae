// Whether an incoming page call may reach a command, decided before anything of it is read:
// the method, the caller's origin as the engine states it in the Origin header (never the
// webview's URL, nor anything else the page sends), the shell window whose webview made it,
// then the permission set. A backend only translates the verdict into its response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace kv::platform {

struct IncomingCall {
    std::string_view method;
    // The Origin header as the engine sent it; nullopt when it sent none.
    std::optional<std::string_view> origin;
    // The command named by the address, percent-decoded; nullopt when the address names none.
    std::optional<std::string> command;
    std::string_view address;  // the request's URI, for the refusal's text
    // The label of the shell window whose webview called; nullopt for any other webview.
    std::optional<std::string> window;
};

struct CallVerdict {
    enum class Kind {
        Preflight,  // answered with the CORS permission to post, and nothing runs
        Refused,
        Accepted,
    };
    Kind kind;
    unsigned status;  // the response's HTTP status: 204, a refusal's 4xx/5xx, or 200
    // The caller's origin, for Access-Control-Allow-Origin; empty when it named none.
    std::string allow_origin;
    std::string text;  // a refusal's text
    // An accepted call's: the command, and where it comes from as the permission set saw it.
    CallSite site{};
};

// `permission_check` is nullptr once the application has exited. `local_origin` is the origin
// of the embedded pages ("kvapp://localhost"), the local execution context.
CallVerdict judge_call(const IncomingCall& call, const PermissionCheck* permission_check,
                       std::string_view local_origin);

}  // namespace kv::platform
