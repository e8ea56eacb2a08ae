/*
 * Runs a context builder on its own pthread with an 8 MiB stack while the calling thread waits in
 * pthread_join. A Job carries the builder in and the built context out. The thread-local flag is
 * set only on the builder's thread, which lets the temporary panic hook tell the builder's panics
 * from those of other threads. The hook is swapped in before the thread starts and the previous
 * one is put back both after the join and before the thread-start panic.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "context.hpp"
#include "platform/panic.hpp"

namespace kv::context::run {
namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

thread_local bool building_context = false;

struct Job {
    std::function<platform::Context()> builder;
    std::optional<platform::Context> context;
};

void* run_job(void* raw) {
    auto& job = *static_cast<Job*>(raw);
    set_thread_name("generated-context-creation");
    building_context = true;
    try {
        // Every exception from the builder becomes a panic, so job.context is set whenever the
        // thread returns normally.
        job.context = job.builder();
    } catch (const std::exception& error) {
        kv::panic(error.what());
    } catch (...) {
        kv::panic(std::nullopt);
    }
    return nullptr;
}

}  // namespace

platform::Context on_context_thread(std::function<platform::Context()> builder) {
    Job job{std::move(builder), std::nullopt};

    // A panic of the builder ends the process on the builder's thread; the hooks run first,
    // then the fixed line. Panics of other threads meanwhile pass straight through.
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous](const PanicInfo& info) {
        previous(info);
        if (building_context) {
            std::fwrite(BUILDER_PANICKED_LINE.data(), 1, BUILDER_PANICKED_LINE.size(), stderr);
            std::fflush(stderr);
        }
    });

    pthread_t thread;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, CONTEXT_STACK_SIZE);
        if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        // Restored first, so a failed thread start does not print the builder's line.
        set_panic_hook(previous);
        kv::panic("unable to create thread with 8MiB stack: " +
                  std::system_category().message(error));
    }
    pthread_join(thread, nullptr);
    set_panic_hook(previous);
    return *std::move(job.context);
}

platform::Context inner(assets::Table table) {
    return on_context_thread([table] { return build(table); });
}

}  // namespace kv::context::run
