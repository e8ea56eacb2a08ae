/*
 * Restores a window's kept size, place and maximised state from a state file shared by all
 * windows, follows them while the window lives, and writes them back when it is destroyed. keep()
 * makes a Watched record owned by the GtkWindow as object data, so GLib frees it with the window.
 * The configure and window-state handlers update that record, and the destroy handler saves it.
 * Each save reads the file again and replaces only this label's entry.
 */
#include "platform/gtk/window_state_file.hpp"

#include <expected>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "platform/gtk/callback.hpp"
#include "platform/window_state.hpp"

namespace kv::platform::gtk {
namespace {

// What one kept window has shown so far; it lives as long as the GTK window.
struct Watched {
    std::filesystem::path file;
    std::string label;
    std::optional<ScreenRect> normal;  // the place when last shown neither maximised nor hidden
    bool maximized = false;
};

// A file that is missing or cannot be opened reads as empty, which is no state.
WindowStates read_states(const std::filesystem::path& file) {
    // A file that failed to open sets failbit but not badbit, so the reader gets zero bytes and no
    // error.
    std::ifstream in(file, std::ios::binary);
    return read_window_states(
        [&in](std::span<char> into) -> std::expected<std::size_t, std::string> {
            in.read(into.data(), static_cast<std::streamsize>(into.size()));
            // Only badbit is an error: the last short read sets eof and failbit, yet gcount()
            // still gives the bytes it read.
            if (in.bad()) return std::unexpected(std::string("read error"));
            return static_cast<std::size_t>(in.gcount());
        });
}

std::vector<ScreenRect> monitors(GtkWindow* window) {
    std::vector<ScreenRect> out;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Each monitor's rectangle, in the display's order, for restorable_geometry to test the kept
    // place against.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        out.push_back({area.x, area.y, area.width, area.height});
    }
    return out;
}

// Written beside the file and renamed over it, so that a crash leaves the old file or the new.
void save(const Watched& watched) {
    // With no normal place known, nothing is written and the file keeps whatever entry it had for
    // this label.
    if (!watched.normal) return;
    std::error_code ignored;
    // Errors are ignored here: if the directory cannot be made, opening the partial file fails
    // below and the save stops there.
    std::filesystem::create_directories(watched.file.parent_path(), ignored);
    // The file is read again at save time so that entries other windows wrote since launch survive
    // this save.
    std::string text = with_geometry(read_states(watched.file), watched.label,
                                     WindowGeometry{*watched.normal, watched.maximized});
    auto partial = watched.file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        // If the write fails, the old file stays untouched. The stream closes at the end of this
        // block, before the rename.
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) return;
    }
    std::filesystem::rename(partial, watched.file, ignored);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto& watched = *static_cast<Watched*>(data);
        // Only an unmaximised, mapped window records its place, so a maximised one keeps the place
        // it had before maximising.
        if (!gtk_widget_get_mapped(widget) || watched.maximized) return FALSE;
        ScreenRect place;
        gtk_window_get_position(GTK_WINDOW(widget), &place.x, &place.y);
        gtk_window_get_size(GTK_WINDOW(widget), &place.width, &place.height);
        watched.normal = place;
        return FALSE;
    });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        // Each event sets the flag from the new state alone, so leaving maximised clears it.
        static_cast<Watched*>(data)->maximized =
            (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        return FALSE;
    });
}

void on_destroy(GtkWidget*, gpointer data) {
    panic_on_throw([&] { save(*static_cast<Watched*>(data)); });
}

}  // namespace

void WindowStateFile::keep(const std::string& label, GtkWindow* window) const {
    // Nothing is known of the normal place until a restore or the first configure event.
    auto* watched = new Watched{file_, label, std::nullopt, false};
    // The record belongs to the window; GLib calls the deleter when this data is dropped.
    g_object_set_data_full(G_OBJECT(window), "kv-window-state", watched,
                           [](gpointer data) { delete static_cast<Watched*>(data); });
    if (auto kept = restorable_geometry(read_states(file_), label, monitors(window))) {
        gtk_window_move(window, kept->frame.x, kept->frame.y);
        gtk_window_resize(window, kept->frame.width, kept->frame.height);
        if (kept->maximized) gtk_window_maximize(window);
        // Seeded from the restore so that a window closed before any configure event still saves
        // what it was given.
        watched->normal = kept->frame;
        watched->maximized = kept->maximized;
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watched);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), watched);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), watched);
}

}  // namespace kv::platform::gtk
