// Files dragged onto a webview from another application, reported as local paths. Drags that
// start inside the application keep WebKit's own handling, so pages can still drag and drop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class FileDropTarget {
  public:
    // Paths as raw file-system bytes, in the order of the drag data; never empty.
    using DropHandler = std::function<void(std::vector<std::string> paths)>;

    // Main thread. The handlers stay connected as long as both the widget and the returned
    // target live.
    static std::shared_ptr<FileDropTarget> attach(GtkWidget* widget, DropHandler on_drop);

    explicit FileDropTarget(DropHandler on_drop) : on_drop_(std::move(on_drop)) {}

  private:
    bool claim(GdkDragContext* context);
    bool claimed(GdkDragContext* context) const { return context == claimed_.get(); }

    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer data);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer data);
    static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                             GtkSelectionData* selection, guint, guint time, gpointer data);

    DropHandler on_drop_;
    GObjectPtr<GdkDragContext> claimed_;  // the outside drag of files in progress, if any
};

}  // namespace kv::platform::gtk
