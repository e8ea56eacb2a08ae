/*
 * Starts the desktop shell. run_with names the main thread and chains a hook that appends each
 * panic to a log in the temp directory before calling the previous hook. It then starts crash
 * reporting, assembles the builder and runs it on a context built from the asset table. The
 * builder registers the plug-ins, the zoom state, the command dispatcher and the menu handler. Its
 * setup step installs the menu bar, tray, focus shortcut, deep links and windows, then starts the
 * network monitor. A failed run ends in a panic, which passes through the same hook.
 */
#include "lib.hpp"

#include <cstdio>

#include "build_settings.hpp"
#include "commands.hpp"
#include "context_thread.hpp"
#include "crash_report_init.hpp"
#include "deep_link.hpp"
#include "dispatch.hpp"
#include "menu.hpp"
#include "network.hpp"
#include "shortcuts.hpp"
#include "tray.hpp"
#include "windows.hpp"

namespace kv {

std::uint64_t epoch_seconds(std::chrono::system_clock::time_point now) {
    auto since_epoch = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
    // floor rounds toward negative infinity, so 1.9 s gives 1. A negative count, from a clock set
    // before 1970, maps to 0 rather than wrapping to a huge unsigned value.
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

std::string panic_log_entry(const PanicInfo& info, std::uint64_t seconds) {
    std::string entry = "[epoch " + std::to_string(seconds) + "] PANIC: panicked at " +
                        describe_location(info.location);
    if (info.message) entry += ":\n" + *info.message;
    return entry + "\n";
}

void append_panic_log(const std::filesystem::path& temp_dir, const PanicInfo& info) {
    // Append mode lets successive panics accumulate in one file. A file that cannot be opened is
    // skipped, with no error reported.
    std::FILE* file = std::fopen((temp_dir / "kovarune-panic.log").c_str(), "a");
    if (!file) return;
    std::string entry = panic_log_entry(info, epoch_seconds(std::chrono::system_clock::now()));
    (void)std::fwrite(entry.data(), 1, entry.size(), file);
    std::fclose(file);
}

void install_panic_hook() {
    // The earlier hook is taken out before the new one is set and is always called after the log
    // write. If the temp directory cannot be found, only the log entry is skipped.
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous = std::move(previous)](const PanicInfo& info) {
        std::error_code error;
        auto temp_dir = std::filesystem::temp_directory_path(error);
        if (!error) append_panic_log(temp_dir, info);
        previous(info);
    });
}

void on_second_instance(const platform::AppHandle& app, std::vector<std::string> argv,
                        std::string) {
    windows::focus_existing(app, argv);
}

Status setup_app(const platform::AppHandle& app) {
    // The menu bar, the tray and the windows are required; the shortcut and deep links are not.
    if (auto previous = app->set_menu(menu::build()); !previous)
        return std::unexpected(previous.error());
    // Tray and window failures abort setup with their status. The shortcut and deep-link
    // registrations return nothing that is checked.
    if (auto installed = tray::install(app); !installed) return installed;
    shortcuts::register_focus_shortcut(app);
    deep_link::register_handler(app);
    // The windows are built only after the menu bar and tray exist. The network monitor starts
    // only once the windows were built.
    if (auto built = windows::build(app, build::erp_url()); !built) return built;
    network::spawn(app, std::string(build::erp_url()));
    return {};
}

platform::AppBuilder assemble_builder() {
    platform::AppBuilder builder;
    builder.plugin(platform::plugin::SingleInstance{on_second_instance})
        .plugin(platform::plugin::FileSystem{})
        .plugin(platform::plugin::Dialog{})
        .plugin(platform::plugin::Notification{})
        .plugin(platform::plugin::DeepLink{})
        .plugin(platform::plugin::Opener{})
        .plugin(platform::plugin::WindowState{})
        .plugin(platform::plugin::GlobalShortcut{})
        .plugin(platform::plugin::Autostart{platform::plugin::LauncherKind::LaunchAgent, {}});
    builder.manage<commands::ZoomState>(commands::INITIAL_ZOOM).invoke_handler(dispatch_command);
    builder.on_menu_event(forward_menu_event).setup(setup_app);
    return builder;
}

void run() {
    run_with(assemble_builder);
}

void run_with(platform::AppBuilder (*assemble)()) {
    set_thread_name("main");
    install_panic_hook();
    route_terminate_to_panic();
    auto crash_report_guard = crash_report_init();
    auto builder = assemble();
    // The asset table is moved into the context that the builder runs on.
    auto table = assets::build_table();
    auto context = context::run::inner(std::move(table));
    if (auto ran = std::move(builder).run(std::move(context)); !ran)
        kv::panic("error while running Kovarune desktop shell: " + ran.error().message);
}

}  // namespace kv
