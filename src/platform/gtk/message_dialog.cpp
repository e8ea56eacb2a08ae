/*
 * Shows a GTK message dialog and turns the user's response into the bool its OneShot receives.
 * show_message_dialog maps kind and buttons onto GTK's types, moves the OneShot into the response
 * handler's data, lists the dialog in WaitEnds and presents it; on_response answers, then destroys
 * the dialog.
 */
#include "platform/gtk/message_dialog.hpp"

#include "platform/gtk/callback.hpp"
#include "platform/gtk/open_dialogs.hpp"

namespace kv::platform::gtk {
namespace {

GtkMessageType message_type(MessageDialog::Kind kind) {
    switch (kind) {
        case MessageDialog::Kind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageDialog::Kind::Error:
            return GTK_MESSAGE_ERROR;
        // Info and any unmatched kind show as info.
        default:
            return GTK_MESSAGE_INFO;
    }
}

GtkButtonsType buttons_type(MessageDialog::Buttons buttons) {
    switch (buttons) {
        case MessageDialog::Buttons::OkCancel:
            return GTK_BUTTONS_OK_CANCEL;
        case MessageDialog::Buttons::YesNo:
            return GTK_BUTTONS_YES_NO;
        default:
            return GTK_BUTTONS_OK;
    }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Only OK and Yes answer true; Cancel, No, Escape and any other response answer false. The
    // destroy then drops the handler, whose destroy notify frees the OneShot.
    panic_on_throw([&] {
        (*static_cast<OneShot<bool>*>(data))(response == GTK_RESPONSE_OK ||
                                             response == GTK_RESPONSE_YES);
        gtk_widget_destroy(GTK_WIDGET(dialog));
    });
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, WaitEnds& ends,
                         OneShot<bool> done) {
    GtkWidget* widget = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(dialog.kind), buttons_type(dialog.buttons), "%s", dialog.message.c_str());
    if (dialog.title) gtk_window_set_title(GTK_WINDOW(widget), dialog.title->c_str());
    if (dialog.buttons == MessageDialog::Buttons::OkCancel)
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    // The answer goes with the handler: a dialog destroyed unanswered (its window closed)
    // frees it, and the OneShot then gives its fallback.
    g_signal_connect_data(
        widget, "response", G_CALLBACK(on_response), new OneShot<bool>(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<OneShot<bool>*>(data); },
        GConnectFlags(0));
    close_at_shut_down(widget, ends);
    gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace kv::platform::gtk
