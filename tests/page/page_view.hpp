// A real WebKitWebView in a mapped GtkWindow, driven from a test: load a local page, run
// script in it and read the answer back, wait on the GLib main loop, take screenshots.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kv::page_test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The directory the pages are loaded from, and the one screenshots go to.
std::filesystem::path page_dir();
std::filesystem::path output_dir();

// Runs the default main context until `done` answers true or `limit` has passed; answers
// whether `done` came true.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Runs the default main context for `duration`.
void spin_for(std::chrono::milliseconds duration);

// The desktop preferences the engine turns into the colour-scheme and reduced-motion media
// queries (WebKitGTK follows the GTK settings of the UI process).
struct Look {
    bool dark = false;
    bool reduced_motion = false;
};
void apply_look(Look look);

// An RGB triple read from a screenshot.
struct Pixel {
    int r = 0;
    int g = 0;
    int b = 0;
};
std::ostream& operator<<(std::ostream& out, const Pixel& pixel);

// A screenshot of the visible part of the view.
class Screenshot {
  public:
    explicit Screenshot(cairo_surface_t* image) : image_(image, &cairo_surface_destroy) {}
    int width() const;
    int height() const;
    Pixel at(int x, int y) const;
    ::testing::AssertionResult write_png(const std::filesystem::path& path) const;

  private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image_;
};

class PageView {
  public:
    // `init_script` (may be empty) is injected into the top frame at document start.
    PageView(int width, int height, const std::string& init_script);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // Loads `file` of the page directory and waits until the load has finished.
    ::testing::AssertionResult load(const std::string& file);

    // Runs `body` as the body of a function in the page and returns what it returned, through
    // JSON. A script error or a time-out fails the test and yields a discarded value.
    json call(std::string_view body);
    // The value of one expression.
    json value(std::string_view expression);
    // Polls `expression` until it is true, at most `limit`.
    ::testing::AssertionResult wait_for(std::string_view expression,
                                        std::chrono::milliseconds limit = 3s);

    std::unique_ptr<Screenshot> screenshot();

  private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                   GError* error, gpointer self);

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool loading_ = false;
    std::string load_error_;
};

}  // namespace kv::page_test
