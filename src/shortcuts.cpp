/*
 * Registers a global shortcut whose press focuses main through the shared window helper.
 */
#include "shortcuts.hpp"

#include "windows.hpp"

namespace kv::shortcuts {

using platform::AppHandle;

platform::Shortcut focus_combination() {
    // PRODUCT_NAME must not be empty; a name beginning with 'K' gives the key "KeyK".
    return platform::Shortcut{{.shift = true, .super = true},
                              std::string("Key") + windows::PRODUCT_NAME.front()};
}

void register_focus_shortcut(const AppHandle& app) {
    auto registered = app->register_global_shortcut(
        focus_combination(),
        [](const AppHandle& app, const platform::Shortcut&, platform::ShortcutState state) {
            // Only the press acts; the release of the same chord is ignored.
            if (state == platform::ShortcutState::Pressed) focus_main(app);
        });
    if (!registered)
        app->write_stderr(
            "[kovarune] global shortcut register failed: " + registered.error().display() + "\n");
}

void focus_main(const AppHandle& app) {
    if (auto main = app->get_window(windows::MAIN)) windows::focus(main);
}

}  // namespace kv::shortcuts
