/*
 * Reads the compiled-in app.json text and turns it into Config and PackageInfo. configuration and
 * package_info each parse the text again on their own. A missing key or a wrong JSON type makes
 * at() or get<> throw; the exception is caught and returned as an error prefixed "app.json: ", so
 * neither function throws.
 */
#include "context_config.hpp"

#include <exception>

#include "config_files.hpp"

namespace kv::context {
namespace {

using nlohmann::json;

constexpr std::string_view ERP_HOST_MARKER = "$erp-host";

Result<json> app_document() {
    try {
        return json::parse(config_files::app_json);
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

// Walks the whole plugins tree depth first and replaces every string exactly equal to the marker
// with the host, at any depth. A replaced value is a string afterwards, so the structured check
// does not recurse into it.
void fill_erp_host(json& value, std::string_view host) {
    if (value.is_string() && value.get_ref<const std::string&>() == ERP_HOST_MARKER) value = host;
    if (value.is_structured())
        for (json& item : value) fill_erp_host(item, host);
}

}  // namespace

Result<Config> configuration(std::string_view erp_host) {
    auto document = app_document();
    if (!document) return std::unexpected(document.error());
    try {
        Config config{document->at("identity").at("product_name").get<std::string>(),
                      document->at("identity").at("identifier").get<std::string>(),
                      document->at("security").at("content_security_policy").get<std::string>(),
                      document->at("plugins")};
        fill_erp_host(config.plugins, erp_host);
        return config;
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

Result<PackageInfo> package_info() {
    auto document = app_document();
    if (!document) return std::unexpected(document.error());
    try {
        const json& package = document->at("package");
        // A version that does not parse ends the read with that parse error, which carries no
        // "app.json: " prefix.
        auto version = parse_version(package.at("version").get<std::string>());
        if (!version) return std::unexpected(version.error());
        return PackageInfo{package.at("name").get<std::string>(), *version,
                           package.at("authors").get<std::string>(),
                           package.at("description").get<std::string>(),
                           package.at("package_name").get<std::string>()};
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

}  // namespace kv::context
