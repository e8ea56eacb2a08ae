// The half of the backend that drives the web engine, as the toolkit half sees it. It lives in a
// module of its own, loaded when the first window is on the screen: the engine's libraries take
// longer to load than the whole toolkit takes to start and map a window, and the executable
// links none of them. Nothing here names an engine type.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/context.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/window_state_file.hpp"
#include "platform/gtk/window_widgets.hpp"
#include "platform/invoke.hpp"

namespace kv::platform::gtk {

class ShellWindow;
class WebWindow;

// What a window needs of its application.
struct WindowHost {
    std::string identifier;  // names the application's launcher entry (the badge)
    std::string product_name;
    std::string version;
    // Main thread: the id of the item chosen in the window's menu bar or in a menu it popped up.
    std::function<void(const std::string& item_id)> on_menu_choice;
    // Main thread: the menu bar's Quit.
    std::function<void()> on_quit;
    // Main thread: the window's page has just subscribed to the event.
    std::function<void(ShellWindow& window, const std::string& event)> on_event_allowed;
    // Keeps the geometry of the windows that are not centred; none without the plug-in.
    std::shared_ptr<const WindowStateFile> window_state{};
    // Main thread: a line for the shell log.
    std::function<void(std::string line)> write_log;
    // Main thread: answers every page call still pending from the window's page, whose web
    // process has ended; gives how many there were. The engine's own: it sets it.
    std::function<std::size_t(const WebWindow& window)> end_page_calls{};
};

// A shell window as the application drives it, besides the operations every window has.
class ShellWindow : public Window {
  public:
    // Called on the main thread once the window has been destroyed.
    using GoneHandler = std::function<void(const ShellWindow& window)>;

    // Main thread: the toplevel, or nullptr once the window has gone.
    virtual GtkWindow* toplevel() const = 0;
    // Main thread: the page now showing may receive `event` (its subscription was allowed).
    // Every new document starts with none.
    virtual void allow_event(const std::string& event) = 0;
    // Main thread: whether the page showing subscribed to `event`.
    virtual bool allows(const std::string& event) const = 0;
    // Evaluates `script`, which delivers `event`, when the page showing subscribed to it.
    virtual Status dispatch_event(const std::string& event, std::string script) = 0;
    // Main thread: puts `bar` at the top of a decorated window, in place of any bar before;
    // an undecorated window (the splash) shows none. Its predefined items act on this window.
    virtual void show_menu_bar(const Menu& bar) = 0;
};

// The web context that every window shares, with the page-call scheme registered on it.
class Engine {
  public:
    virtual ~Engine() = default;
    // Main thread: takes the toplevel (create_toplevel, perhaps mapped already), adds the
    // webview, shows the window when the settings ask for it and starts loading the start page.
    virtual std::shared_ptr<ShellWindow> open_window(std::string label, WindowHost host,
                                                     ShellWindow::GoneHandler on_gone,
                                                     WindowWidgets toplevel,
                                                     WindowConfig config) = 0;
};

struct EngineStart {
    std::shared_ptr<const Context> context;
    // Held weakly: the engine lives as long as the application, which owns it.
    std::weak_ptr<App> app;
    std::shared_ptr<MainDispatcher> main;
    // Page calls that passed the permission check.
    InvokeHandler page_calls;
};

// Main thread, before any webview exists: loads the engine's module and starts the engine in
// it. The module stays loaded for the life of the process.
Result<std::unique_ptr<Engine>> load_engine(EngineStart start);

// The module's entry point, found under this name: puts the started engine, or why it could
// not start, into `started`.
using StartEngine = void(EngineStart& start, Result<std::unique_ptr<Engine>>& started);
inline constexpr const char* start_engine_symbol = "kv_start_engine";

}  // namespace kv::platform::gtk
