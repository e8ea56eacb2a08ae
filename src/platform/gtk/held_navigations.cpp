/*
 * Compiles URL patterns two ways: as case-insensitive regexes for `matches`, and as a WebKit
 * content-filter rule list that blocks matching top-frame document loads for `install`. `install`
 * builds the JSON rules, then `save` starts an asynchronous store save that carries an
 * `Installing` record to `saved` as a raw pointer. On success `saved` adds the filter to the
 * view's content manager. On failure it retries once in a fresh temporary directory. `ready`
 * receives `{true, scratch}`, where scratch is empty when the requested store took the rules, or
 * `{false, {}}`.
 */
#include "platform/gtk/held_navigations.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/json.hpp"

namespace kv::platform::gtk {
namespace {

// Everything one install needs across the asynchronous save. The borrowed view reference keeps the
// view alive until `saved` runs.
struct Installing {
    GObjectPtr<WebKitWebView> view;
    std::string name;
    std::string rules;
    std::function<void(HeldNavigations::Installed)> ready;
    // The directory of this process's own, once the store asked for could not take the rules.
    std::filesystem::path scratch{};
};

// Declared ahead because `saved` calls it again for the retry.
void save(std::unique_ptr<Installing> installing, const std::filesystem::path& store);

std::optional<std::filesystem::path> make_scratch() {
    g_autoptr(GError) error = nullptr;
    // GLib replaces the `XXXXXX` with a unique name in the temporary directory. On failure the
    // error is dropped and the retry is skipped.
    g_autofree gchar* made = g_dir_make_tmp("kv-filters-XXXXXX", &error);
    if (!made) return std::nullopt;
    return std::filesystem::path(made);
}

void saved(GObject* store, GAsyncResult* result, gpointer data) {
    panic_on_throw([&] {
        // Takes back the record that `save` released. It is freed on every return, unless it is
        // moved on to the retry.
        std::unique_ptr<Installing> installing(static_cast<Installing*>(data));
        g_autoptr(GError) error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (filter) {
            webkit_user_content_manager_add_filter(
                webkit_web_view_get_user_content_manager(installing->view.get()), filter);
            webkit_user_content_filter_unref(filter);
            installing->ready({true, installing->scratch});
            return;
        }
        g_printerr("[kovarune] held navigations not compiled in %s: %s\n",
                   installing->scratch.empty() ? "the cache" : "a directory of their own",
                   error ? error->message : "unknown error");
        // A cache that cannot take them (not a directory, read-only, full) must not switch the
        // rules off: they are compiled again where this process alone writes.
        if (installing->scratch.empty()) {
            // There is only one retry: on a second failure `scratch` is non-empty, so the else
            // branch runs.
            if (auto scratch = make_scratch()) {
                installing->scratch = *scratch;
                return save(std::move(installing), *scratch);
            }
        } else {
            remove_scratch(installing->scratch);
        }
        // Reached when no temporary directory could be made or the retry also failed.
        installing->ready({false, {}});
    });
}

void save(std::unique_ptr<Installing> installing, const std::filesystem::path& store) {
    auto filters = GObjectPtr<WebKitUserContentFilterStore>(
        webkit_user_content_filter_store_new(store.c_str()));
    g_autoptr(GBytes) rules = g_bytes_new(installing->rules.data(), installing->rules.size());
    // The pointer rides through the callback's user data, and `saved` owns it again.
    Installing* pending = installing.release();
    webkit_user_content_filter_store_save(filters.get(), pending->name.c_str(), rules, nullptr,
                                          saved, pending);
}

}  // namespace

void remove_scratch(const std::filesystem::path& scratch) {
    std::error_code ignored;
    // Errors, including a path that does not exist, are ignored.
    std::filesystem::remove_all(scratch, ignored);
}

HeldNavigations::HeldNavigations(const std::vector<std::string>& patterns) : sources_(patterns) {
    // A pattern that is not a valid ECMAScript regex throws `std::regex_error` here.
    for (const auto& pattern : patterns)
        patterns_.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
}

bool HeldNavigations::matches(const std::string& url) const {
    return std::ranges::any_of(patterns_,
                               [&](const std::regex& p) { return std::regex_search(url, p); });
}

void HeldNavigations::install(WebKitWebView* view, const std::filesystem::path& store,
                              const std::string& name, std::function<void(Installed)> ready) const {
    Json rules = Json::array();
    // One block rule per pattern, in the given order. The raw pattern strings from `sources_` go
    // in unchanged as `url-filter`.
    for (const auto& source : sources_)
        rules.push_back({{"trigger",
                          {{"url-filter", source},
                           {"resource-type", {"document"}},
                           {"load-context", {"top-frame"}}}},
                         {"action", {{"type", "block"}}}});
    save(std::make_unique<Installing>(GObjectPtr<WebKitWebView>::borrow(view), name, rules.dump(),
                                      std::move(ready)),
         store);
}

}  // namespace kv::platform::gtk
