/*
 * Builds the web context that every window shares, with website data and cache kept under
 * directories named by the application's identifier, and the app scheme registered on it.
 */
#include "platform/gtk/web_context.hpp"

#include "platform/gtk/app_scheme.hpp"
#include "platform/gtk/paths.hpp"

namespace kv::platform::gtk {

Result<GObjectPtr<WebKitWebContext>> create_web_context(std::shared_ptr<const Context> context) {
    // Without directories of its own, WebKit would name them after the executable.
    auto data_dir = user_data_dir(context->identifier);
    // Without a data directory no context is made, and its error goes back to the caller.
    if (!data_dir) return std::unexpected(data_dir.error());
    auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context->identifier;
    auto data = GObjectPtr<WebKitWebsiteDataManager>(
        webkit_website_data_manager_new("base-data-directory", data_dir->c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    auto web_context =
        GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
    register_app_scheme(web_context.get(), std::move(context));
    return web_context;
}

}  // namespace kv::platform::gtk
