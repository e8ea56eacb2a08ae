// The handler of page commands: matches the command name and answers the call from a task on
// the runtime.
#pragma once

#include "platform/app.hpp"
#include "platform/invoke.hpp"

namespace kv {

// True when the name is one of the shell's commands: the call has been moved into a runtime
// task that reads its arguments, runs the command and answers. False leaves the call untouched
// and unanswered, for the platform's "Command <name> not found".
bool dispatch_command(platform::Invoke& call);

}  // namespace kv
