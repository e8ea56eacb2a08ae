/*
 * Drives a WebKitGTK view from GoogleTest by turning the engine's asynchronous calls into blocking
 * ones. Script evaluation and snapshots each hand a heap-held shared_ptr to their callback.
 * spin_until then runs the default GLib main context until the callback marks the reply finished
 * or a time limit passes. Page loads use the same wait, through the load-changed and load-failed
 * signals, which set loading_ and load_error_ on the PageView. Scripts answer as JSON; snapshots
 * answer as an ARGB32 image surface owned by Screenshot.
 */
#include "page_view.hpp"

#include <cstring>
#include <ostream>
#include <utility>

namespace kv::page_test {
namespace {

using Clock = std::chrono::steady_clock;

// The answer of one asynchronous call into the engine. It lives on the heap, shared with the
// callback, so that a call that outlives its wait still has somewhere to land.
struct Reply {
    // Set last, after value or error, so a waiter that sees it true finds the answer already
    // filled in.
    bool finished = false;
    std::string value;
    std::string error;
};

struct ShotReply {
    bool finished = false;
    // Set by on_snapshot; screenshot() takes it over with std::exchange.
    cairo_surface_t* surface = nullptr;
    std::string error;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // The holder takes back the heap-allocated shared_ptr made by the caller, so the callback's
    // share is dropped on return. The Reply stays alive while the waiting side still holds its own
    // share.
    std::unique_ptr<std::shared_ptr<Reply>> holder(static_cast<std::shared_ptr<Reply>*>(data));
    Reply& reply = **holder;
    g_autoptr(GError) error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        g_autofree char* text = jsc_value_to_string(value);
        // A null text from the conversion becomes an empty string, which call() then reports as no
        // JSON.
        reply.value = text ? text : "";
        g_object_unref(value);
    } else {
        // The GError message is copied into the reply; g_autoptr frees the GError when the
        // callback returns.
        reply.error = error ? error->message : "no value";
    }
    reply.finished = true;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<ShotReply>> holder(
        static_cast<std::shared_ptr<ShotReply>*>(data));
    ShotReply& reply = **holder;
    g_autoptr(GError) error = nullptr;
    reply.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // A failed snapshot leaves surface null, which screenshot() checks before using it.
    if (!reply.surface) reply.error = error ? error->message : "no surface";
    reply.finished = true;
}

// Copies any surface into a 32-bit image surface, so that pixels can be read.
cairo_surface_t* to_image(cairo_surface_t* surface) {
    // An ARGB32 image surface is returned as it is, with no copy.
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return surface;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The clip extents of a fresh context give the surface's size. For example, a 520 x 620
    // snapshot yields 0, 0, 520, 620.
    cairo_t* probe = cairo_create(surface);
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    cairo_surface_t* image = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    cairo_t* cr = cairo_create(image);
    // The source is offset by -x1, -y1 so the extents' origin lands at pixel 0, 0 of the copy.
    cairo_set_source_surface(cr, surface, -x1, -y1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Ownership passes through in both branches: the caller gets back either the same surface or
    // the copy that replaced it.
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

// Both directories come from the KV_PAGE_DIR and KV_PAGE_OUTPUT_DIR preprocessor definitions,
// fixed when the tests are built.
std::filesystem::path page_dir() {
    return KV_PAGE_DIR;
}

std::filesystem::path output_dir() {
    return KV_PAGE_OUTPUT_DIR;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // A steady tick, so that a quiet main context still notices the deadline.
    guint tick = g_timeout_add(
        5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // The tick is removed so it stops firing once the wait is over.
    g_source_remove(tick);
    // done is asked once more, so a condition that came true during the last iteration still
    // counts.
    return done();
}

void spin_for(std::chrono::milliseconds duration) {
    // A condition that never holds makes spin_until run for the whole duration; its false result
    // is dropped.
    spin_until([] { return false; }, duration);
}

void apply_look(Look look) {
    // dark sets GTK's preferred dark theme; reduced motion is expressed by turning GTK animations
    // off.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 look.dark ? TRUE : FALSE, "gtk-enable-animations",
                 look.reduced_motion ? FALSE : TRUE, nullptr);
}

std::ostream& operator<<(std::ostream& out, const Pixel& pixel) {
    // Uses the same format as computed-style colours, so failure messages read like the palette
    // strings.
    return out << "rgb(" << pixel.r << ", " << pixel.g << ", " << pixel.b << ")";
}

int Screenshot::width() const {
    return cairo_image_surface_get_width(image_.get());
}

int Screenshot::height() const {
    return cairo_image_surface_get_height(image_.get());
}

Pixel Screenshot::at(int x, int y) const {
    // The flush puts any pending drawing into memory before the raw bytes are read.
    cairo_surface_flush(image_.get());
    const unsigned char* data = cairo_image_surface_get_data(image_.get());
    const int stride = cairo_image_surface_get_stride(image_.get());
    std::uint32_t word = 0;
    // Precondition: x and y must lie inside width and height. The offset is y rows of stride bytes
    // plus 4 bytes per pixel; for example, (4, 4) at stride 2080 reads from byte 8336.
    std::memcpy(&word, data + y * stride + x * 4, sizeof word);
    // Premultiplied ARGB in native byte order; the pages paint opaque backgrounds.
    return Pixel{static_cast<int>((word >> 16) & 0xff), static_cast<int>((word >> 8) & 0xff),
                 static_cast<int>(word & 0xff)};
}

::testing::AssertionResult Screenshot::write_png(const std::filesystem::path& path) const {
    std::error_code ignored;
    // Errors from creating the directory are ignored; a failure then shows up in the cairo write
    // status.
    std::filesystem::create_directories(path.parent_path(), ignored);
    cairo_status_t status = cairo_surface_write_to_png(image_.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return ::testing::AssertionFailure()
               << "writing " << path << ": " << cairo_status_to_string(status);
    return ::testing::AssertionSuccess();
}

PageView::PageView(int width, int height, const std::string& init_script) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A fixed size, no decorations and no resizing keep the viewport at exactly width by height.
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);

    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    if (!init_script.empty()) {
        // The script runs only in the top frame, before any of the page's own content.
        WebKitUserScript* script =
            webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }
    // The pages load from file: URLs; their own style sheets count as same-origin, so that a
    // test may read the rules.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    // Ephemeral: nothing of a run is kept on disk for the next one.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", scripts,
                                         "settings", settings, "is-ephemeral", TRUE, nullptr));
    // These unrefs release only the references this constructor created.
    g_object_unref(settings);
    g_object_unref(scripts);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Both handlers get this as their data; the destructor disconnects them by that same pointer.
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    // Showing both window and view maps the view, so it lays out at the window's size.
    gtk_widget_show_all(window_);
}

PageView::~PageView() {
    // Disconnecting before the destroy keeps any late signal from writing into a PageView that is
    // going away.
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
    // Let the engine take the page down before the next view starts.
    spin_for(20ms);
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // Only FINISHED ends the wait in load(). WebKitGTK also emits FINISHED after a failed load, so
    // a failure ends the wait too, with load_error_ already set.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PageView*>(self)->loading_ = false;
}

gboolean PageView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer self) {
    auto* page = static_cast<PageView*>(self);
    // The message has the form "uri: message", with placeholders when either part is null.
    page->load_error_ = std::string(uri ? uri : "") + ": " + (error ? error->message : "failed");
    // Returning FALSE lets the signal go on to other handlers and to WebKit's default handling.
    return FALSE;
}

::testing::AssertionResult PageView::load(const std::string& file) {
    const std::filesystem::path path = page_dir() / file;
    // The existence check runs first, so a missing file fails at once instead of after the 20 s
    // wait.
    if (!std::filesystem::exists(path))
        return ::testing::AssertionFailure() << "no page at " << path;
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // loading_ is set before the load starts, so a finish signalled during the first spin is not
    // lost. Clearing load_error_ keeps an earlier failure from failing this load.
    loading_ = true;
    load_error_.clear();
    webkit_web_view_load_uri(view_, uri);
    if (!spin_until([this] { return !loading_; }, 20s))
        return ::testing::AssertionFailure() << "loading " << uri << " did not finish";
    if (!load_error_.empty()) return ::testing::AssertionFailure() << load_error_;
    return ::testing::AssertionSuccess();
}

json PageView::call(std::string_view body) {
    // The body runs inside a strict inner function, and the outer function serialises whatever it
    // returns, with undefined becoming null. For example, body "return [1, 2];" answers the string
    // "[1,2]".
    std::string script = "(function () {\nvar result = (function () {\n\"use strict\";\n";
    script += body;
    script += "\n})();\nreturn JSON.stringify(result === undefined ? null : result);\n})()";
    auto reply = std::make_shared<Reply>();
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_evaluated,
                                        new std::shared_ptr<Reply>(reply));
    if (!spin_until([&] { return reply->finished; }, 10s)) {
        ADD_FAILURE() << "script did not answer within 10 s:\n" << body;
        // A discarded value is how callers such as wait_for learn that the script failed.
        return json(json::value_t::discarded);
    }
    if (!reply->error.empty()) {
        ADD_FAILURE() << "script failed: " << reply->error << "\n" << body;
        return json(json::value_t::discarded);
    }
    // Parsing with exceptions off yields a discarded value for bad input instead of throwing.
    json parsed = json::parse(reply->value, nullptr, false);
    if (parsed.is_discarded()) ADD_FAILURE() << "script answered no JSON: " << reply->value;
    return parsed;
}

json PageView::value(std::string_view expression) {
    // For example, value("innerWidth") runs "return (innerWidth);".
    return call("return (" + std::string(expression) + ");");
}

::testing::AssertionResult PageView::wait_for(std::string_view expression,
                                              std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    json last;
    while (true) {
        last = value(expression);
        // Only the JSON boolean true ends the wait; a truthy number or string does not.
        if (last == true) return ::testing::AssertionSuccess();
        // A failed script stops the polling at once, since call() has already recorded the
        // failure. Otherwise polling repeats every 15 ms until the deadline, so the expression
        // runs at least once even with a zero limit.
        if (last.is_discarded() || Clock::now() >= deadline) break;
        spin_for(15ms);
    }
    return ::testing::AssertionFailure()
           << "still not true after " << limit.count() << " ms: " << expression << " (is "
           << (last.is_discarded() ? std::string("a failed script") : last.dump()) << ")";
}

std::unique_ptr<Screenshot> PageView::screenshot() {
    auto reply = std::make_shared<ShotReply>();
    // Only the visible region is captured, so the image has the view's size, 520 x 620 in the
    // shortcuts tests.
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                                 new std::shared_ptr<ShotReply>(reply));
    if (!spin_until([&] { return reply->finished; }, 10s)) {
        ADD_FAILURE() << "no snapshot within 10 s";
        return nullptr;
    }
    if (!reply->surface) {
        ADD_FAILURE() << "snapshot failed: " << reply->error;
        return nullptr;
    }
    // std::exchange moves the surface out of the reply; to_image converts it, and Screenshot owns
    // the result.
    return std::make_unique<Screenshot>(to_image(std::exchange(reply->surface, nullptr)));
}

}  // namespace kv::page_test
