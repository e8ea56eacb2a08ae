#include "platform/gtk/open_dialogs.hpp"

#include <memory>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

struct Listed {
    WaitEnds* ends;
    WaitEnds::Id id = 0;
};

void on_destroy(GtkWidget*, gpointer data) {
    panic_on_throw([&] {
        const auto& listed = *static_cast<std::shared_ptr<Listed>*>(data);
        listed->ends->remove(listed->id);
    });
}

}  // namespace

void close_at_shut_down(GtkWidget* dialog, WaitEnds& ends) {
    auto listed = std::make_shared<Listed>(Listed{&ends});
    // Connected before the dialog is listed: listing it after the shut-down destroys it at once.
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(on_destroy), new std::shared_ptr<Listed>(listed),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Listed>*>(data); },
        GConnectFlags(0));
    listed->id = ends.add([dialog] { gtk_widget_destroy(dialog); });
}

}  // namespace kv::platform::gtk
