/*
 * Assembles the platform context in one pass: the ERP host taken from the build's URL feeds the
 * configuration, then package information and the permission authority are read, and their fields
 * are moved into a fresh platform::Context. Any failing step goes through expect and ends the
 * process, so build returns only a complete context.
 */
#include "context.hpp"

#include <memory>
#include <string>
#include <utility>

#include "acl.hpp"
#include "build_settings.hpp"
#include "context_config.hpp"
#include "platform/panic.hpp"
#include "url.hpp"
#include "window_icon.hpp"

namespace kv::context {
namespace {

// Unwraps a result or panics with the step's name before the error; for example, a failed
// configuration read panics with "application configuration: " followed by the error's message.
template <class T>
T expect(Result<T> result, std::string_view step) {
    if (!result) kv::panic(std::string(step) + ": " + result.error().message);
    return *std::move(result);
}

}  // namespace

platform::Context build(assets::Table table) {
    // An unusable base URL leaves the app-link host empty; start-up reports the URL itself.
    auto erp = url::parse(build::erp_url());
    // A parsed URL that names no host also gives the empty host.
    std::string erp_host = erp && erp->host ? *erp->host : "";
    Config config = expect(configuration(erp_host), "application configuration");
    PackageInfo package = expect(package_info(), "package information");
    auto authority = std::make_shared<const acl::Authority>(
        expect(acl::build_authority(build::erp_url()), "permission set"));

    platform::Context context;
    context.product_name = std::move(config.product_name);
    context.identifier = std::move(config.identifier);
    context.version = to_string(package.version);
    context.content_security_policy = std::move(config.content_security_policy);
    context.assets = std::make_shared<const assets::Provider>(table);
    context.default_window_icon = default_window_icon();
    context.plugin_settings = std::move(config.plugins);
    context.permission_check = acl::permission_check(std::move(authority));
    return context;
}

}  // namespace kv::context
