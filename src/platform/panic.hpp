// The unrecoverable-error path: a process-wide hook chain, then exit status 101.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace kv {

struct PanicInfo {
    std::optional<std::string> message;
    std::source_location location;
    std::string thread_name;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Hands back the installed hook (the default report when none was set) and leaves the default.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Writes "thread '<name>' panicked at <file>:<line>:<column>:" and the message to stderr.
void default_panic_hook(const PanicInfo& info);

// "<file>:<line>:<column>" with the repository-relative file name.
std::string describe_location(const std::source_location& location);

// Runs the hook chain on the calling thread, then ends the process with status 101.
[[noreturn]] void panic(std::optional<std::string> message,
                        std::source_location location = std::source_location::current());

// Makes std::terminate (an uncaught exception, say) take the panic path with its hooks.
void route_terminate_to_panic();

// Names the calling thread for panic reports ("main" for the process's first thread).
void set_thread_name(std::string name);
std::string thread_name();

}  // namespace kv
