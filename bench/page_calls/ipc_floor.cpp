// The floor of a page call: one window, one WebKit view, the shell's own bridge script and an
// "ipc" scheme registered as the shell registers it, whose handler reads the body and answers
// null at once.
//   kv-bench-ipc-floor <bridge script> <page URL>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// Drains the request body in 64 KiB chunks and throws it away, so the measured cost includes
// reading a page call's payload. It then answers every request, preflight or not, with status 200
// and the four bytes "null" as JSON.
void answer(WebKitURISchemeRequest* request, gpointer) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        // The loop stops when a read returns 0 at the end of the stream or a negative value on
        // error; read errors are not reported.
        char buffer[64 * 1024];
        while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
        }
        g_object_unref(body);
    }
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    // The page's Origin is echoed back so the CORS check passes for whatever origin made the call;
    // without an Origin header no allow-origin header is sent.
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    static const char text[] = "null";
    // The length 4 is the text without its terminating zero. Static storage keeps the bytes alive
    // for the stream, so no destroy function is passed.
    GInputStream* stream = g_memory_input_stream_new_from_data(text, 4, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 4);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Cache-Control", "no-store");
    if (origin) soup_message_headers_append(out, "Access-Control-Allow-Origin", origin);
    // A CORS preflight also gets the allowed method and header, so a later POST with a JSON
    // Content-Type passes it.
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
        soup_message_headers_append(out, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(out, "Access-Control-Allow-Headers", "Content-Type");
    }
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // Arguments are counted after gtk_init, which removes the GTK options it recognises from argv.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bridge script> <page URL>\n", argv[0]);
        return 2;
    }
    gchar* bridge = nullptr;
    if (!g_file_get_contents(argv[1], &bridge, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme is registered on the default context before the view is created and before its
    // page loads, so the page's first call already reaches this handler.
    webkit_web_context_register_uri_scheme(context, "ipc", answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking ipc as secure and CORS-enabled lets the page fetch ipc: URLs as a cross-origin,
    // secure scheme; the handler's CORS headers answer those fetches.
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    // The script is injected into the top frame only, at document start, so the bridge exists
    // before any of the page's own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    g_free(bridge);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
    // Developer extras are enabled so the web inspector can be opened on the benchmark page.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
