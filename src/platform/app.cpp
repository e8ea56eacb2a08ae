/*
 * Holds the application's shared registries: event listeners, windows by label, and the menu,
 * tray, shortcut and open-URL handlers, each guarded by a mutex. Each delivery copies its handler
 * out under the lock and calls it after unlocking. A handler can therefore call back into App, for
 * example to emit or build a window, without deadlocking. Window building and shortcut
 * registration reserve their key under the lock while the backend works unlocked, so a concurrent
 * duplicate is refused. release_handlers empties every handler table at once.
 */
#include "platform/app.hpp"

#include <algorithm>
#include <utility>

#include "platform/one_shot.hpp"

namespace kv::platform {

Status App::emit(const std::string& event, const Json& payload) {
    std::vector<EventListener> matching;
    {
        std::lock_guard lock(listeners_mutex_);
        auto [first, last] = listeners_.equal_range(event);
        // Listeners are copied so they run unlocked. Native listeners run before the pages get the
        // event, and emit returns the pages' result.
        for (auto it = first; it != last; ++it) matching.push_back(it->second);
    }
    for (auto& listener : matching) listener(payload);
    return emit_to_pages(event, payload);
}

void App::listen(const std::string& event, EventListener listener) {
    std::lock_guard lock(listeners_mutex_);
    // A multimap, so one event can have several listeners and each is called. Nothing here removes
    // one.
    listeners_.emplace(event, std::move(listener));
}

// ---- windows -------------------------------------------------------------------------------

WindowPtr App::get_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
}

Result<WindowPtr> App::build_window(WindowConfig config) {
    std::string label = config.label;
    {
        std::lock_guard lock(windows_mutex_);
        // Reserving the label means a second build with the same label, made while the first is in
        // the backend, fails instead of creating two windows. The reservation is dropped whether
        // the build succeeded or failed.
        if (windows_.contains(label) || labels_being_built_.contains(label))
            return fail("a window with the label `" + label + "` already exists");
        labels_being_built_.insert(label);
    }
    auto built = build_window_impl(std::move(config));
    std::lock_guard lock(windows_mutex_);
    labels_being_built_.erase(label);
    if (built) windows_.emplace(label, *built);
    return built;
}

std::vector<WindowPtr> App::windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<WindowPtr> all;
    for (const auto& [label, window] : windows_) all.push_back(window);
    return all;
}

bool App::forget_window(const Window& window) {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(window.label());
    // Erases only when the registered window is this very object, so an old window that closes
    // after a new one took its label leaves the new one registered. Returns true once no window is
    // registered or being built.
    if (found != windows_.end() && found->second.get() == &window) windows_.erase(found);
    return windows_.empty() && labels_being_built_.empty();
}

// ---- menus, tray, shortcuts, links ------------------------------------------------------------

void App::on_menu_event(MenuEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    menu_event_handler_ = std::move(handler);
}

Status App::build_tray(TrayConfig config) {
    if (auto built = build_tray_impl(config); !built) return built;
    std::lock_guard lock(handlers_mutex_);
    // The handlers are stored only after the backend built the tray, so a failed build leaves no
    // entry.
    trays_.push_back({config.id, std::move(config.on_menu_event), std::move(config.on_icon_event)});
    return {};
}

// The combination is held, without handler, while the backend grabs it: a second
// registration meanwhile is refused as well.
Status App::register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) {
    {
        std::lock_guard lock(handlers_mutex_);
        for (const auto& registered : shortcuts_)
            if (registered.first == shortcut)
                return fail("this key combination is registered already");
        shortcuts_.emplace_back(shortcut, nullptr);
    }
    auto grabbed = register_global_shortcut_impl(shortcut);
    std::lock_guard lock(handlers_mutex_);
    auto held = std::ranges::find(shortcuts_, shortcut, &decltype(shortcuts_)::value_type::first);
    if (held == shortcuts_.end()) return grabbed;  // released by a shut-down meanwhile
    if (grabbed)
        held->second = std::move(handler);
    else
        shortcuts_.erase(held);
    return grabbed;
}

Status App::on_open_url(OpenUrlHandler handler) {
    if (auto listening = on_open_url_impl(); !listening) return listening;
    std::lock_guard lock(handlers_mutex_);
    open_url_handler_ = std::move(handler);
    return {};
}

// Handlers are copied out first: they call back into the application.
void App::deliver_menu_event(const std::string& item_id) {
    std::vector<MenuEventHandler> handlers;
    {
        std::lock_guard lock(handlers_mutex_);
        // The application handler comes first, then each tray's in registration order. Empty
        // handlers are skipped when called.
        handlers.push_back(menu_event_handler_);
        for (const auto& tray : trays_) handlers.push_back(tray.on_menu_event);
    }
    // shared_from_this requires that App be owned by a shared_ptr.
    auto self = shared_from_this();
    for (auto& handler : handlers)
        if (handler) handler(self, item_id);
}

void App::deliver_tray_icon_event(const std::string& tray_id, const TrayIconEvent& event) {
    TrayIconEventHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        for (const auto& tray : trays_)
            if (tray.id == tray_id) handler = tray.on_icon_event;
    }
    if (handler) handler(shared_from_this(), event);
}

void App::deliver_shortcut(const Shortcut& shortcut, ShortcutState state) {
    ShortcutHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        for (const auto& registered : shortcuts_)
            if (registered.first == shortcut) handler = registered.second;
    }
    if (handler) handler(shared_from_this(), shortcut, state);
}

void App::deliver_open_urls(const std::vector<std::string>& urls) {
    OpenUrlHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = open_url_handler_;
    }
    if (handler) handler(shared_from_this(), urls);
}

void App::release_handlers() {
    MenuEventHandler menu_event_handler;
    std::vector<Tray> trays;
    std::vector<std::pair<Shortcut, ShortcutHandler>> shortcuts;
    OpenUrlHandler open_url_handler;
    {
        std::lock_guard lock(handlers_mutex_);
        // The handlers are swapped out under the lock and destroyed when these locals go out of
        // scope, after the lock is released.
        menu_event_handler.swap(menu_event_handler_);
        trays.swap(trays_);
        shortcuts.swap(shortcuts_);
        open_url_handler.swap(open_url_handler_);
    }
}

// ---- the plug-ins' page commands -----------------------------------------------------------

Status App::subscribe_page(const std::string& window_label, const std::string& event) {
    auto window = get_window(window_label);
    // An unknown label subscribes nothing and returns webview_not_found.
    if (!window) return webview_not_found();
    return subscribe_page_impl(window, event);
}

void App::show_message_dialog(const std::string& window_label, MessageDialog dialog,
                              MessageAnswerHandler done) {
    // Answered once whatever the backend does: a dialog it drops answers as one closed unasked.
    OneShot<Result<bool>> answer(std::move(done), false);
    auto parent = get_window(window_label);
    if (!parent) return answer(webview_not_found());
    show_message_dialog_impl(parent, std::move(dialog),
                             [answer](Result<bool> yes) { answer(std::move(yes)); });
}

}  // namespace kv::platform
