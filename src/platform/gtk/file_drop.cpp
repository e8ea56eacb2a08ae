/*
 * Claims drags of files that come from another application and hands their local paths to the drop
 * handler, leaving every other drag to the widget's own handlers. The four signal handlers share
 * one state, `claimed_`: drag-motion sets or clears it through `claim`, drag-leave keeps it,
 * drag-drop asks for the URI list, and drag-data-received finishes the drag, clears the claim and
 * calls `on_drop_`. Each handler reaches the target through a weak pointer, so once the target is
 * gone they all return without acting.
 */
#include "platform/gtk/file_drop.hpp"

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// Walks the drag's offered targets and stops at the first `text/uri-list`.
bool offers_uri_list(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
    return false;
}

std::vector<std::string> local_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    // `uris` is null when the selection holds no URI list; the `uri &&` guard then yields an empty
    // vector.
    for (gchar** uri = uris; uri && *uri; ++uri) {
        // Links that are not local files (a web page's address, say) are not paths.
        g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        // Paths keep the order of the URI list.
        if (path) paths.emplace_back(path);
    }
    return paths;
}

}  // namespace

std::shared_ptr<FileDropTarget> FileDropTarget::attach(GtkWidget* widget, DropHandler on_drop) {
    auto target = std::make_shared<FileDropTarget>(std::move(on_drop));
    // A weak pointer, so the connected handlers never keep the target alive.
    std::weak_ptr<FileDropTarget> weak = target;
    // Connected before WebKit's own class handlers, which run only for drags not claimed here.
    connect_weak(widget, "drag-motion", G_CALLBACK(on_drag_motion), weak);
    connect_weak(widget, "drag-leave", G_CALLBACK(on_drag_leave), weak);
    connect_weak(widget, "drag-drop", G_CALLBACK(on_drag_drop), weak);
    connect_weak(widget, "drag-data-received", G_CALLBACK(on_drag_data), weak);
    return target;
}

bool FileDropTarget::claim(GdkDragContext* context) {
    // A drag without a source widget started outside this process. Each motion decides again, and
    // a drag that does not qualify empties the claim.
    bool outside_files = !gtk_drag_get_source_widget(context) && offers_uri_list(context);
    // `borrow` takes a reference, so the context stays valid for the pointer comparison in
    // `claimed` until it is reset.
    claimed_ =
        outside_files ? GObjectPtr<GdkDragContext>::borrow(context) : GObjectPtr<GdkDragContext>();
    return outside_files;
}

gboolean FileDropTarget::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                        gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto self = lock_target<FileDropTarget>(data);
        // FALSE lets the emission go on to the widget's own handlers.
        if (!self || !self->claim(context)) return FALSE;
        GdkDragAction actions = gdk_drag_context_get_actions(context);
        // Copy is chosen whenever the source allows it; otherwise the source's suggested action is
        // used.
        gdk_drag_status(context,
                        (actions & GDK_ACTION_COPY)
                            ? GDK_ACTION_COPY
                            : gdk_drag_context_get_suggested_action(context),
                        time);
        return TRUE;
    });
}

void FileDropTarget::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint,
                                   gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<FileDropTarget>(data);
        // WebKit never saw this drag enter; the claim stays for the drop that may follow.
        if (self && self->claimed(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
    });
}

gboolean FileDropTarget::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                      guint time, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto self = lock_target<FileDropTarget>(data);
        if (!self || !self->claimed(context)) return FALSE;
        // The data arrives later through drag-data-received, which `on_drag_data` handles.
        gtk_drag_get_data(widget, context, uri_list(), time);
        return TRUE;
    });
}

void FileDropTarget::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  GtkSelectionData* selection, guint, guint time, gpointer data) {
    panic_on_throw([&] {
        auto self = lock_target<FileDropTarget>(data);
        if (!self || !self->claimed(context)) return;
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        auto paths = local_paths(selection);
        // The drop counts as a success only with at least one local path. Source data is never
        // deleted.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        // The claim also ends when no path was local.
        self->claimed_.reset();
        if (!paths.empty()) self->on_drop_(std::move(paths));
    });
}

}  // namespace kv::platform::gtk
