// Images of the platform interface as GDK pixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/context.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

// Empty for an image whose pixels do not fill its size.
GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image);

}  // namespace kv::platform::gtk
