// The command line this process was started with.
#pragma once

#include <string>
#include <vector>

namespace kv::platform::gtk {

// The program path and every argument, as the system handed them over; empty when the
// system does not tell.
std::vector<std::string> own_arguments();

}  // namespace kv::platform::gtk
