// kv-desktop whose setup step fails: everything else is the shell's own start-up.
#include "lib.hpp"

namespace {

kv::platform::AppBuilder assemble_failing_setup() {
    auto builder = kv::assemble_builder();
    builder.setup([](const kv::platform::AppHandle&) -> kv::Status {
        return kv::fail("the windows could not be built");
    });
    return builder;
}

}  // namespace

int main() {
    kv::run_with(assemble_failing_setup);
    return 0;
}
