#include "platform/gtk/engine.hpp"

#include <dlfcn.h>

#include <string>

namespace kv::platform::gtk {

Result<std::unique_ptr<Engine>> load_engine(EngineStart start) {
    // Found through the executable's own library path: its build directory, or the
    // application's library directory once installed. Symbols now, so that a module that does
    // not fit this executable fails here and not at its first call.
    void* module = dlopen(KV_ENGINE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(std::string("cannot load the web engine: ") + dlerror());
    // Never closed: the types it registers with GObject outlive any handle to it.
    auto* start_engine = reinterpret_cast<StartEngine*>(dlsym(module, start_engine_symbol));
    if (!start_engine)
        return fail(std::string("the web engine module has no entry point: ") + dlerror());
    Result<std::unique_ptr<Engine>> started = fail("the web engine did not start");
    start_engine(start, started);
    return started;
}

}  // namespace kv::platform::gtk
