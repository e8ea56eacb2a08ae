#include "platform/gtk/web_view.hpp"

#include <string>
#include <string_view>

#include "gtk_scripts.hpp"

namespace kv::platform::gtk {
namespace {

void add_top_frame_script(WebKitUserContentManager* scripts, std::string_view source) {
    std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
}

GObjectPtr<WebKitWebView> create_view(const WindowConfig& config, WebKitWebContext* web_context) {
    auto scripts = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    // Scripts run in the order they were added: the bridge object exists before any
    // initialisation script of the window looks for it.
    add_top_frame_script(scripts.get(), gtk_scripts::ipc_bridge_js);
    for (const auto& source : config.init_scripts) add_top_frame_script(scripts.get(), source);
    auto settings = GObjectPtr<WebKitSettings>(webkit_settings_new());
    // The developer tools of the context menu's "Inspect Element".
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
    // Pages are drawn by the CPU. Where GL is software (no GPU, a remote or virtual display)
    // the GL path costs some 300 ms before a shown page's first frame, some 90 MB per web
    // process and a busy core for as long as anything animates; the shell's pages are
    // documents that gain nothing from it.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (config.user_agent)
        webkit_settings_set_user_agent(settings.get(), config.user_agent->c_str());
    return GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                     scripts.get(), "settings", settings.get(), nullptr)));
}

}  // namespace

void add_view(WindowWidgets& widgets, const WindowConfig& config, WebKitWebContext* web_context) {
    widgets.view = create_view(config, web_context);
    if (config.background) {
        GdkRGBA rgba = rgba_of(*config.background);
        webkit_web_view_set_background_color(widgets.view.get(), &rgba);
    }
    GtkWidget* view = GTK_WIDGET(widgets.view.get());
    gtk_box_pack_end(GTK_BOX(widgets.column), view, TRUE, TRUE, 0);
    gtk_widget_show(view);
}

}  // namespace kv::platform::gtk
