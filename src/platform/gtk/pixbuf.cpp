/*
 * Turns an Image's packed RGBA bytes into a GdkPixbuf with alpha, 8 bits a channel.
 */
#include "platform/gtk/pixbuf.hpp"

namespace kv::platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
    // A 2×3 image needs exactly 24 bytes; otherwise the result is empty.
    if (image.rgba.empty() || image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return {};
    g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

}  // namespace kv::platform::gtk
