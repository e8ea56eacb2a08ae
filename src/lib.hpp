// Start routine, setup step, single-instance callback and the panic log hook.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/builder.hpp"
#include "platform/panic.hpp"

namespace kv {

void run();
// The start routine with the application that `assemble` puts together; `run` passes
// assemble_builder.
void run_with(platform::AppBuilder (*assemble)());

// Replaces the panic hook by the panic log hook, which calls the hook taken here afterwards.
void install_panic_hook();

// Whole seconds since the Unix epoch; 0 for a clock that reads earlier.
std::uint64_t epoch_seconds(std::chrono::system_clock::time_point now);
// One entry of "kovarune-panic.log": "[epoch <s>] PANIC: panicked at <location>[:\n<msg>]\n".
std::string panic_log_entry(const PanicInfo& info, std::uint64_t seconds);
// Appends the entry for `info` to "kovarune-panic.log" in `temp_dir`; failures are ignored.
void append_panic_log(const std::filesystem::path& temp_dir, const PanicInfo& info);

// Registers the nine plug-ins, the state and the handlers, in start-up order.
platform::AppBuilder assemble_builder();

Status setup_app(const platform::AppHandle& app);

void on_second_instance(const platform::AppHandle& app, std::vector<std::string> argv,
                        std::string cwd);

}  // namespace kv
