# Tests that need only the platform's real runtime (worker threads, timers, loopback sockets),
# no display. CI also runs them under ThreadSanitizer.
file(GLOB KV_RUNTIME_SOURCES CONFIGURE_DEPENDS runtime/*.cpp)
add_executable(kv_runtime_tests ${KV_RUNTIME_SOURCES})
target_link_libraries(kv_runtime_tests PRIVATE kv_platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(kv_runtime_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS runtime)
