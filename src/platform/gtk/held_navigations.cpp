#include "platform/gtk/held_navigations.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/json.hpp"

namespace kv::platform::gtk {
namespace {

struct Installing {
    GObjectPtr<WebKitWebView> view;
    std::function<void()> ready;
};

void installed(GObject* store, GAsyncResult* result, gpointer data) {
    panic_on_throw([&] {
        std::unique_ptr<Installing> installing(static_cast<Installing*>(data));
        g_autoptr(GError) error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (filter) {
            webkit_user_content_manager_add_filter(
                webkit_web_view_get_user_content_manager(installing->view.get()), filter);
            webkit_user_content_filter_unref(filter);
        } else {
            g_printerr("[kovarune] held navigations not installed, they will go ahead: %s\n",
                       error ? error->message : "unknown error");
        }
        installing->ready();
    });
}

}  // namespace

HeldNavigations::HeldNavigations(const std::vector<std::string>& patterns) : sources_(patterns) {
    for (const auto& pattern : patterns)
        patterns_.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
}

bool HeldNavigations::matches(const std::string& url) const {
    return std::ranges::any_of(patterns_,
                               [&](const std::regex& p) { return std::regex_search(url, p); });
}

void HeldNavigations::install(WebKitWebView* view, const std::filesystem::path& store,
                              const std::string& name, std::function<void()> ready) const {
    Json rules = Json::array();
    for (const auto& source : sources_)
        rules.push_back({{"trigger",
                          {{"url-filter", source},
                           {"resource-type", {"document"}},
                           {"load-context", {"top-frame"}}}},
                         {"action", {{"type", "block"}}}});
    std::string text = rules.dump();
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    auto filters = GObjectPtr<WebKitUserContentFilterStore>(
        webkit_user_content_filter_store_new(store.c_str()));
    webkit_user_content_filter_store_save(
        filters.get(), name.c_str(), bytes, nullptr, installed,
        new Installing{GObjectPtr<WebKitWebView>::borrow(view), std::move(ready)});
}

}  // namespace kv::platform::gtk
