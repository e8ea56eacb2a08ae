// Error values that several platform operations share, so their texts stay identical.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kv::platform {

// The error of an operation that needs a webview window which does not exist.
inline std::unexpected<Error> webview_not_found() {
    return fail("webview not found");
}
// The error of a resource the application was expected to carry but does not.
inline std::unexpected<Error> asset_not_found(std::string_view what) {
    return fail("asset not found: " + std::string(what));
}

}  // namespace kv::platform
