/*
 * Builds a GTK save-file dialog, turns each filter's extensions into case-blind glob patterns, and
 * reports the outcome through a one-shot callback. The callback lives on the heap, owned by the
 * "response" signal connection, whose destroy notifier deletes it. The response handler passes on
 * a path, an empty optional or an error, then destroys the dialog. The dialog is also handed to
 * `ends` so that shut-down can close it.
 */
#include "platform/gtk/save_dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/open_dialogs.hpp"

namespace kv::platform::gtk {
namespace {

// "pdf" becomes "*.[pP][dD][fF]": GTK 3's patterns match case-sensitively, file names on
// disk come in either case.
std::string extension_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else {
            // Other characters are copied as they are: "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

SaveChoice chosen_path(GtkFileChooser* chooser) {
    g_autoptr(GFile) file = gtk_file_chooser_get_file(chooser);
    // A choice with no local path, such as a remote location, ends in the error below.
    g_autofree char* path = file ? g_file_get_path(file) : nullptr;
    if (!path) return fail("the chosen file has no path on this system");
    return std::filesystem::path(path);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    panic_on_throw([&] {
        auto& done = *static_cast<OneShot<SaveChoice>*>(data);
        // Any other response, Cancel or a closed window alike, reports no choice.
        if (response == GTK_RESPONSE_ACCEPT)
            done(chosen_path(GTK_FILE_CHOOSER(dialog)));
        else
            done(std::optional<std::filesystem::path>{});
        // Destroyed only after the choice is passed on, since chosen_path reads it from the
        // dialog.
        gtk_widget_destroy(GTK_WIDGET(dialog));
    });
}

}  // namespace

void show_save_dialog(const std::string& suggested_name, const std::vector<FileFilter>& filters,
                      WaitEnds& ends, OneShot<SaveChoice> done) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Not modal, as GTK has it by default: a modal dialog without a parent would lock every
    // window of the shell, its menus included, for as long as it is open.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // GTK itself asks before an existing file is replaced.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // The chooser sinks the floating filter, so no reference is dropped here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), new OneShot<SaveChoice>(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<OneShot<SaveChoice>*>(data); },
        GConnectFlags(0));
    close_at_shut_down(dialog, ends);
    // Returns at once; the result arrives later through on_response.
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace kv::platform::gtk
