// Process entry of kv-desktop: reads no argument of its own launch.
#include "lib.hpp"

int main() {
    kv::run();
    return 0;
}
