// One running instance per user: a later launch hands its arguments to the running instance
// through a Unix socket in the runtime directory, and ends.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class SingleInstance {
  public:
    // Main thread, before any window. When an instance is running, hands it this launch's
    // arguments and working directory and ends the process with status 0. Otherwise listens,
    // and for every later launch calls `handler` as a task on the application's runtime.
    static Result<std::unique_ptr<SingleInstance>> start(const AppHandle& app,
                                                         SecondInstanceHandler handler);
    // Stops listening and removes the socket.
    ~SingleInstance();

    struct Listener;

  private:
    SingleInstance(std::filesystem::path path, GObjectPtr<GSocketService> service,
                   std::shared_ptr<Listener> listener);

    std::filesystem::path path_;
    GObjectPtr<GSocketService> service_;
    std::shared_ptr<Listener> listener_;
};

}  // namespace kv::platform::gtk
