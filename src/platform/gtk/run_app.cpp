// The entry of the Linux backend: GTK, the plug-ins, the setup step and the main loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <csignal>
#include <cstdlib>

#include "platform/app.hpp"
#include "platform/asio_runtime.hpp"
#include "platform/builder.hpp"
#include "platform/gtk/callback.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/paths.hpp"
#include "platform/gtk/settings_portal.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/panic.hpp"

namespace kv::platform {
namespace {

// The setup step runs once, on the main thread, as soon as the main loop runs; the links
// that this launch was given follow it, when its handlers are in place.
void schedule_setup(std::shared_ptr<gtk::GtkApp> app, SetupStep setup) {
    struct Pending {
        std::shared_ptr<gtk::GtkApp> app;
        SetupStep setup;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            return gtk::panic_on_throw([data] {
                auto& pending = *static_cast<Pending*>(data);
                if (pending.setup)
                    if (auto status = pending.setup(pending.app); !status)
                        kv::panic("Failed to setup app: error encountered during setup hook: " +
                                  status.error().display());
                pending.app->write_shell_log_notes();
                pending.app->open_launch_links();
                return G_SOURCE_REMOVE;
            });
        },
        new Pending{std::move(app), std::move(setup)},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

// A desktop ends its programs with SIGTERM at log-out and shut-down, a terminal with SIGINT or
// SIGHUP: each ends the shell as its Quit item does, through App::exit, so the loop ends and
// shut_down closes the windows, which writes their state. Caught from the start of run_app,
// before the application is made (`target` names it then): one that comes before the loop
// runs is acted on once it does. The sources stay until the process ends, so that a later
// signal, while the shell quits or after, finds the exit asked for already or the loop over
// and changes nothing, rather than ending the quit half-way.
using SignalTarget = std::shared_ptr<std::weak_ptr<App>>;

SignalTarget exit_on_signals() {
    auto target = std::make_shared<std::weak_ptr<App>>();
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, number,
            [](gpointer data) -> gboolean {
                return gtk::panic_on_throw([data] {
                    if (auto app = (*static_cast<SignalTarget*>(data))->lock()) app->exit(0);
                    return G_SOURCE_CONTINUE;
                });
            },
            new SignalTarget(target),
            [](gpointer data) { delete static_cast<SignalTarget*>(data); });
    return target;
}

}  // namespace

Status run_app(AppSpec spec, Context context) {
    set_thread_name("main");
    SignalTarget signal_target = exit_on_signals();
    // A page call's text of up to 8 MiB is held whole and freed on a worker soon after. By
    // default the C library gives such memory back to the system at once, and the next call
    // faults it in afresh (some 0.2 ms a MiB here): buffers below 16 MiB come from the heap
    // instead, which keeps 4 MiB of room when it shrinks.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
    // The session bus is connected on GLib's own worker thread while GTK starts: the colour
    // scheme's watch and the tray take the same connection before the first window maps.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, nullptr);
        },
        nullptr);
    // GTK is handed no argument: the command line carries links, never options of the toolkit.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to initialise GTK: cannot open display");
    // The windows' class names the application, whatever the executable is called: the
    // desktop entry's StartupWMClass matches it.
    if (!context.product_name.empty()) gdk_set_program_class(context.product_name.c_str());

    // The directories that the web context will be given must have a name before anything
    // starts; the context itself comes with the first window.
    if (auto dir = gtk::user_data_dir(context.identifier); !dir)
        return std::unexpected(dir.error());
    auto shared_context = std::make_shared<const Context>(std::move(context));
    auto app = std::make_shared<gtk::GtkApp>(shared_context, gtk::MainDispatcher::create(),
                                             make_asio_runtime());
    *signal_target = app;
    app->take_state(spec.state);
    app->serve_page_calls(std::move(spec.invoke_handler));
    app->on_menu_event(std::move(spec.menu_event_handler));

    std::unique_ptr<gtk::SingleInstance> single_instance;
    for (auto& plugin : spec.plugins) {
        // The other plug-ins have nothing to set up on this platform: their operations are the
        // application's and the windows' own.
        if (auto* wanted = std::get_if<plugin::SingleInstance>(&plugin)) {
            // The deep-link plug-in sees a later launch's links too: its current link.
            std::weak_ptr<gtk::GtkApp> gtk_app = app;
            auto on_second = [gtk_app, handler = std::move(wanted->on_second_instance)](
                                 const AppHandle& running, std::vector<std::string> argv,
                                 std::string cwd) {
                if (auto self = gtk_app.lock()) self->note_later_launch(argv);
                if (handler) handler(running, std::move(argv), std::move(cwd));
            };
            auto started = gtk::SingleInstance::start(app, std::move(on_second));
            if (!started) return std::unexpected(started.error());
            single_instance = std::move(*started);
        }
        if (const auto* wanted = std::get_if<plugin::Autostart>(&plugin))
            app->use_autostart(*wanted);
        if (std::holds_alternative<plugin::DeepLink>(plugin)) app->use_deep_links();
        if (std::holds_alternative<plugin::WindowState>(plugin)) app->use_window_state();
    }

    // Before any window exists, so that the first theme they read may already be the desktop's.
    auto color_scheme = gtk::ColorSchemeWatch::start();
    schedule_setup(app, std::move(spec.setup));
    int status = app->run_loop();
    color_scheme.reset();
    single_instance.reset();
    app->shut_down();
    if (status != 0) std::exit(status);
    return {};
}

}  // namespace kv::platform
