// What the shell assembles before running, and the backend's entry point that runs it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/context.hpp"
#include "platform/invoke.hpp"
#include "platform/menu.hpp"
#include "platform/plugins.hpp"
#include "platform/state.hpp"

namespace kv::platform {

using SetupStep = std::function<Status(const AppHandle&)>;

// What the shell assembles before running: plug-ins in registration order, state, handlers.
struct AppSpec {
    std::vector<Plugin> plugins;
    StateRegistry state;
    InvokeHandler invoke_handler;
    MenuEventHandler menu_event_handler;
    SetupStep setup;
};

// Implemented by the backend the executable links: sets up the plug-ins in order, then runs
// the event loop; the setup step runs once on the main thread when the loop starts.
Status run_app(AppSpec spec, Context context);

class AppBuilder {
  public:
    // Built in place: moving a whole plug-in variant makes GCC warn of uninitialised members.
    template <class P>
    AppBuilder& plugin(P settings) {
        spec_.plugins.emplace_back(std::in_place_type<P>, std::move(settings));
        return *this;
    }
    template <class T, class... Args>
    AppBuilder& manage(Args&&... args) {
        spec_.state.manage<T>(std::forward<Args>(args)...);
        return *this;
    }
    AppBuilder& invoke_handler(InvokeHandler handler) {
        spec_.invoke_handler = std::move(handler);
        return *this;
    }
    AppBuilder& on_menu_event(MenuEventHandler handler) {
        spec_.menu_event_handler = std::move(handler);
        return *this;
    }
    AppBuilder& setup(SetupStep step) {
        spec_.setup = std::move(step);
        return *this;
    }
    const AppSpec& spec() const { return spec_; }
    // Runs the application until it ends; an error when it cannot be built or run.
    Status run(Context context) && { return run_app(std::move(spec_), std::move(context)); }

  private:
    AppSpec spec_;
};

}  // namespace kv::platform
