/*
 * Implements the panic path: one process-wide hook behind a mutex (empty means the default stderr
 * report), a per-thread name, and a terminate handler that turns uncaught exceptions into panics.
 * panic() copies the hook under the lock but runs it outside, so a hook may call set_panic_hook or
 * take_panic_hook without deadlocking; it then flushes every stream and leaves through _Exit, so
 * no destructors or atexit handlers run.
 */
#include "platform/panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kv {
namespace {

std::mutex hook_mutex;
PanicHook installed_hook;
// Each thread reports "<unnamed>" until it calls set_thread_name.
thread_local std::string current_thread_name = "<unnamed>";

}  // namespace

std::string describe_location(const std::source_location& location) {
    return std::string(location.file_name()) + ":" + std::to_string(location.line()) + ":" +
           std::to_string(location.column());
}

void default_panic_hook(const PanicInfo& info) {
    std::string text = "\nthread '" + info.thread_name + "' panicked at " +
                       describe_location(info.location) + ":\n" +
                       info.message.value_or("explicit panic") + "\n";
    std::fputs(text.c_str() + 1, stderr);
    std::fflush(stderr);
}

PanicHook take_panic_hook() {
    std::lock_guard lock(hook_mutex);
    PanicHook previous = installed_hook ? std::move(installed_hook) : PanicHook(default_panic_hook);
    // A moved-from std::function is left unspecified, so it is reset to empty explicitly.
    installed_hook = nullptr;
    return previous;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex);
    installed_hook = std::move(hook);
}

void panic(std::optional<std::string> message, std::source_location location) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = installed_hook ? installed_hook : PanicHook(default_panic_hook);
    }
    hook(PanicInfo{std::move(message), location, current_thread_name});
    std::fflush(nullptr);
    std::_Exit(101);
}

void route_terminate_to_panic() {
    std::set_terminate([] {
        std::string message = "terminate called without an active exception";
        // Null when terminate came without an exception in flight; the default message then
        // stands.
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                message = std::string("uncaught exception: ") + error.what();
            } catch (...) {
                message = "uncaught exception of an unknown type";
            }
        }
        // The reported location is this line, not the throw site.
        panic(message);
    });
}

void set_thread_name(std::string name) {
    current_thread_name = std::move(name);
}
std::string thread_name() {
    return current_thread_name;
}

}  // namespace kv
