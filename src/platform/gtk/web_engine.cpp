// The engine's module: the web context that every window shares, with the page-call scheme
// on it, and the windows' webviews.
#include "platform/gtk/engine.hpp"
#include "platform/gtk/ipc_scheme.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/web_window.hpp"

namespace kv::platform::gtk {
namespace {

// Holds the shared web context and the page-call scheme's ender, and opens each window's webview
// in that context with the one main dispatcher.
class WebEngine final : public Engine {
  public:
    WebEngine(GObjectPtr<WebKitWebContext> web_context, std::shared_ptr<MainDispatcher> main)
        : web_context_(std::move(web_context)), main_(std::move(main)) {}

    // Before the first webview: every page of the context may call.
    void serve_page_calls(std::weak_ptr<App> app, InvokeHandler handler) {
        // The returned ender is kept so that every window opened later can end the page calls of
        // its own page.
        end_page_calls_ =
            register_ipc_scheme(web_context_.get(), std::move(app), main_, std::move(handler));
    }

    std::shared_ptr<ShellWindow> open_window(std::string label, WindowHost host,
                                             ShellWindow::GoneHandler on_gone,
                                             WindowWidgets toplevel, WindowConfig config) override {
        host.end_page_calls = end_page_calls_;
        auto window = std::make_shared<WebWindow>(std::move(label), main_, std::move(host),
                                                  std::move(on_gone));
        // The window is already shared here because open hands out weak references to it for its
        // signals and callbacks.
        window->open(std::move(toplevel), std::move(config), web_context_.get());
        return window;
    }

  private:
    GObjectPtr<WebKitWebContext> web_context_;
    const std::shared_ptr<MainDispatcher> main_;
    PageCallEnder end_page_calls_;
};

}  // namespace
}  // namespace kv::platform::gtk

// The module's exported entry point reports through `started`, either the engine or the context's
// error, instead of returning.
extern "C" __attribute__((visibility("default"))) void kv_start_engine(
    kv::platform::gtk::EngineStart& start,
    kv::Result<std::unique_ptr<kv::platform::gtk::Engine>>& started) {
    using namespace kv::platform::gtk;
    // Compilation fails if this signature drifts from StartEngine.
    static_assert(std::is_same_v<decltype(kv_start_engine), StartEngine>);
    auto web_context = create_web_context(start.context);
    if (!web_context) {
        started = std::unexpected(web_context.error());
        return;
    }
    auto engine = std::make_unique<WebEngine>(std::move(*web_context), start.main);
    // Served before the engine is handed back, so no window can open ahead of the scheme.
    engine->serve_page_calls(start.app, std::move(start.page_calls));
    started = std::move(engine);
}
