// Shared handles of the application and its windows, for headers that only pass them on.
#pragma once

#include <memory>

namespace kv::platform {

class App;
class Window;
using AppHandle = std::shared_ptr<App>;
using WindowPtr = std::shared_ptr<Window>;

}  // namespace kv::platform
