/*
 * Builds the seven-submenu bar and carries out its custom items. Each custom item carries one of
 * the kv_ ids below. handle_event offers the id to the context menu first, then needs the main
 * window and maps the id to an action. That action is a page script, a print, a zoom step through
 * commands::step_zoom, the shortcuts window, the developer tools or an external link.
 * Documentation and Contact Support appear only when the build settings name their target.
 * forward_menu_event is the application-wide entry and uses those configured links.
 */
#include "menu.hpp"

#include "build_settings.hpp"
#include "commands.hpp"
#include "context_menu.hpp"
#include "scripts.hpp"
#include "shortcuts_window.hpp"
#include "windows.hpp"

namespace kv::menu {

using platform::AppHandle;
using platform::MenuSeparator;
using platform::PredefinedItem;
using platform::PredefinedKind;
using platform::Submenu;

namespace {

// These ids tie the built items to handle_event. An id changed in only one of the two places
// leaves its item doing nothing, because unknown ids fall through every branch.
constexpr std::string_view PRINT = "kv_print";
constexpr std::string_view RELOAD = "kv_reload";
constexpr std::string_view FORCE_RELOAD = "kv_force_reload";
constexpr std::string_view ZOOM_IN = "kv_zoom_in";
constexpr std::string_view ZOOM_OUT = "kv_zoom_out";
constexpr std::string_view ZOOM_RESET = "kv_zoom_reset";
constexpr std::string_view BACK = "kv_back";
constexpr std::string_view FORWARD = "kv_forward";
constexpr std::string_view HOME = "kv_home";
constexpr std::string_view SHORTCUTS = "kv_shortcuts";
constexpr std::string_view CLEAR_CACHE = "kv_clear_cache";
constexpr std::string_view DEVTOOLS = "kv_devtools";
constexpr std::string_view DOCS = "kv_docs";
constexpr std::string_view SUPPORT = "kv_support";

// These run inside the page's own history and location. HOME loads the root path of the page's
// current origin.
constexpr std::string_view BACK_SCRIPT = "window.history.back()";
constexpr std::string_view FORWARD_SCRIPT = "window.history.forward()";
constexpr std::string_view HOME_SCRIPT = "window.location.assign('/')";

PredefinedItem predefined(PredefinedKind kind) {
    return PredefinedItem{kind};
}

// The result of eval is discarded, so a script that fails to run goes unreported.
void eval(const platform::WindowPtr& main, std::string_view script) {
    (void)main->eval(std::string(script));
}

}  // namespace

HelpLinks configured_help_links() {
    return HelpLinks{build::docs_url(), build::support_email()};
}

platform::MenuItem item(std::string id, std::string label, std::string_view accelerator) {
    platform::MenuItem made{std::move(id), std::move(label)};
    // Items such as Clear Cache & Reload pass "" and so get no accelerator.
    if (!accelerator.empty()) made.accelerator = std::string(accelerator);
    return made;
}

Submenu app_submenu() {
    // The submenu is titled with the product name. About is the only predefined item given its own
    // label.
    return Submenu{std::string(windows::PRODUCT_NAME),
                   {
                       PredefinedItem{PredefinedKind::About, "About Kovarune"},
                       MenuSeparator{},
                       predefined(PredefinedKind::Services),
                       MenuSeparator{},
                       predefined(PredefinedKind::Hide),
                       predefined(PredefinedKind::HideOthers),
                       predefined(PredefinedKind::ShowAll),
                       MenuSeparator{},
                       predefined(PredefinedKind::Quit),
                   }};
}

Submenu file_submenu() {
    return Submenu{"File",
                   {
                       item(std::string(PRINT), "Print…", "CmdOrCtrl+P"),
                       MenuSeparator{},
                       predefined(PredefinedKind::CloseWindow),
                   }};
}

Submenu edit_submenu() {
    return Submenu{"Edit",
                   {
                       predefined(PredefinedKind::Undo),
                       predefined(PredefinedKind::Redo),
                       MenuSeparator{},
                       predefined(PredefinedKind::Cut),
                       predefined(PredefinedKind::Copy),
                       predefined(PredefinedKind::Paste),
                       predefined(PredefinedKind::SelectAll),
                   }};
}

Submenu view_submenu() {
    return Submenu{"View",
                   {
                       item(std::string(RELOAD), "Reload", "CmdOrCtrl+R"),
                       item(std::string(FORCE_RELOAD), "Force Reload", "CmdOrCtrl+Shift+R"),
                       MenuSeparator{},
                       item(std::string(ZOOM_IN), "Zoom In", "CmdOrCtrl+="),
                       item(std::string(ZOOM_OUT), "Zoom Out", "CmdOrCtrl+-"),
                       item(std::string(ZOOM_RESET), "Actual Size", "CmdOrCtrl+0"),
                       MenuSeparator{},
                       predefined(PredefinedKind::Fullscreen),
                   }};
}

Submenu nav_submenu() {
    return Submenu{"Navigation",
                   {
                       item(std::string(BACK), "Back", "CmdOrCtrl+["),
                       item(std::string(FORWARD), "Forward", "CmdOrCtrl+]"),
                       MenuSeparator{},
                       item(std::string(HOME), "Home", "Alt+Home"),
                   }};
}

Submenu window_submenu() {
    return Submenu{"Window",
                   {
                       predefined(PredefinedKind::Minimize),
                       predefined(PredefinedKind::Maximize),
                       MenuSeparator{},
                       predefined(PredefinedKind::CloseWindow),
                   }};
}

Submenu help_submenu(const HelpLinks& links) {
    Submenu help{"Help",
                 {
                     item(std::string(SHORTCUTS), "Keyboard Shortcuts", "CmdOrCtrl+/"),
                     item(std::string(CLEAR_CACHE), "Clear Cache & Reload", ""),
                     MenuSeparator{},
                     item(std::string(DEVTOOLS), "Toggle Developer Tools", "CmdOrCtrl+Alt+I"),
                 }};
    // Trace: docs only gives a separator and then Documentation. Support only puts Contact Support
    // directly after Toggle Developer Tools. Both give a separator, Documentation and then Contact
    // Support.
    if (links.docs_url) {
        help.entries.emplace_back(MenuSeparator{});
        help.entries.emplace_back(item(std::string(DOCS), "Documentation", ""));
    }
    // No separator of its own: it follows Documentation or the developer tools directly.
    if (links.support_email)
        help.entries.emplace_back(item(std::string(SUPPORT), "Contact Support", ""));
    return help;
}

platform::Menu build(const HelpLinks& links) {
    return platform::Menu{{app_submenu(), file_submenu(), edit_submenu(), view_submenu(),
                           nav_submenu(), window_submenu(), help_submenu(links)}};
}

namespace {

void zoom_to(const AppHandle& app, const platform::WindowPtr& main,
             const std::function<double(double)>& next) {
    // Unlike the page commands, the menu keeps the factor it asked for: the next step starts
    // from it even when the webview refused this one.
    (void)main->set_zoom(commands::step_zoom(app, next).factor);
}

}  // namespace

void zoom_delta(const AppHandle& app, const platform::WindowPtr& main, double step) {
    // The step is added to the stored factor. ZOOM_OUT passes the negated step, so both directions
    // share this path.
    zoom_to(app, main, [step](double factor) { return factor + step; });
}

void zoom_set(const AppHandle& app, const platform::WindowPtr& main, double level) {
    // The stored factor is ignored, so Actual Size resets to INITIAL_ZOOM from any level.
    zoom_to(app, main, [level](double) { return level; });
}

void open_shortcuts(const AppHandle& app) {
    (void)shortcuts_window::open(app);
}

std::string support_mailto(std::string_view address) {
    // Example: "a@b" becomes "mailto:a@b?subject=Kovarune%20Support". Only the subject is
    // pre-encoded; the address is inserted unchanged.
    return "mailto:" + std::string(address) + "?subject=Kovarune%20Support";
}

void handle_event(const AppHandle& app, std::string_view id, const HelpLinks& links) {
    // All menu events arrive through this one handler, so context-menu ids are tried first. A true
    // result means the context menu consumed the id.
    if (context_menu::handle_event(app, id)) return;
    // Even the items that do not act on main do nothing once it has gone.
    auto main = app->get_window(windows::MAIN);
    if (!main) return;
    if (id == BACK) {
        eval(main, BACK_SCRIPT);
    } else if (id == FORWARD) {
        eval(main, FORWARD_SCRIPT);
    } else if (id == HOME) {
        eval(main, HOME_SCRIPT);
    } else if (id == RELOAD || id == FORCE_RELOAD) {
        // Reload and Force Reload run the same script.
        eval(main, commands::RELOAD_SCRIPT);
    } else if (id == CLEAR_CACHE) {
        // The guard script runs in the page, so clearing the cache is carried out by the page
        // itself.
        eval(main, scripts::clear_cache_guard_js);
    } else if (id == PRINT) {
        (void)main->print();
    } else if (id == ZOOM_IN) {
        zoom_delta(app, main, commands::ZOOM_STEP);
    } else if (id == ZOOM_OUT) {
        zoom_delta(app, main, -commands::ZOOM_STEP);
    } else if (id == ZOOM_RESET) {
        zoom_set(app, main, commands::INITIAL_ZOOM);
    } else if (id == SHORTCUTS) {
        open_shortcuts(app);
    } else if (id == DEVTOOLS) {
        context_menu::toggle_devtools(main);
    } else if (id == DOCS) {
        // Each link is checked again because the links passed in may lack it even though the id
        // arrived. The open_url result is discarded.
        if (links.docs_url) (void)app->open_url(std::string(*links.docs_url));
    } else if (id == SUPPORT) {
        if (links.support_email) (void)app->open_url(support_mailto(*links.support_email));
    }
}

}  // namespace kv::menu

namespace kv {

void forward_menu_event(const platform::AppHandle& app, const std::string& item_id) {
    // Uses the default argument, so the links come from configured_help_links.
    menu::handle_event(app, item_id);
}

}  // namespace kv
