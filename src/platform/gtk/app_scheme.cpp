/*
 * Serves the embedded pages to WebKit under the kvapp scheme. Each request's URI must parse and
 * name the host localhost, and its path becomes the asset key looked up in the context's provider.
 * A found asset is answered from memory with its media type and, for documents, the
 * Content-Security-Policy header. Anything else finishes with a not-found error. The scheme is
 * registered as secure and CORS-enabled on the web context.
 */
#include "platform/gtk/app_scheme.hpp"

#include <gio/gio.h>

#include "platform/csp.hpp"
#include "platform/gtk/callback.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* SCHEME = "kvapp";
constexpr const char* HOST = "localhost";

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    // Every refusal uses G_IO_ERROR_NOT_FOUND, whatever its reason.
    webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, const Context& context) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), HOST) != 0)
        return refuse(request, std::string("not an embedded page: ") + uri);

    // The path relative to the origin, with one leading "/", is the asset key.
    std::string key = g_uri_get_path(parsed);
    if (!key.starts_with('/')) key.insert(0, 1, '/');
    auto bytes = context.assets ? context.assets->get(key) : std::nullopt;
    if (!bytes) return refuse(request, "no embedded page " + key);

    auto size = static_cast<gint64>(bytes->size());
    // g_bytes_new copies the asset bytes, so the response does not rely on the vector, which goes
    // away when serve returns.
    g_autoptr(GBytes) body = g_bytes_new(bytes->data(), bytes->size());
    auto stream = GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body));
    auto response =
        GObjectPtr<WebKitURISchemeResponse>(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), media_type(key).c_str());
    if (auto policy = served_page_policy(context, key)) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string app_page_url(const std::string& path) {
    return app_origin() + "/" + path;
}

std::string app_origin() {
    return std::string(SCHEME) + "://" + HOST;
}

bool is_app_url(std::string_view url) {
    // Requires a character after the scheme name and checks that it is ':', so "kvapp:" matches
    // while "kvapp" and "kvappx:" do not.
    return url.size() > std::string_view(SCHEME).size() && url.starts_with(SCHEME) &&
           url[std::string_view(SCHEME).size()] == ':';
}

void register_app_scheme(WebKitWebContext* web_context, std::shared_ptr<const Context> context) {
    // The context is held in a heap-allocated shared_ptr that WebKit's destroy callback deletes,
    // so it stays alive for as long as the scheme handler does.
    webkit_web_context_register_uri_scheme(
        web_context, SCHEME,
        [](WebKitURISchemeRequest* request, gpointer data) {
            panic_on_throw(
                [&] { serve(request, **static_cast<std::shared_ptr<const Context>*>(data)); });
        },
        new std::shared_ptr<const Context>(std::move(context)),
        [](gpointer data) { delete static_cast<std::shared_ptr<const Context>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
}

}  // namespace kv::platform::gtk
