# Page tests: the splash and shortcuts pages in a real WebKitWebView under Xvfb, with a double
# of the script bridge object. Screenshots go to test-output/page/ in the build tree.

find_program(KV_XVFB_RUN xvfb-run)
if(NOT KV_XVFB_RUN)
  message(STATUS "page: xvfb-run not found, page tests not registered")
  return()
endif()

# The pages as the build embeds them (the splash document with this build's ERP origin filled
# in); the source pages when the build made no such copy.
if(DEFINED KV_EMBEDDED_DIST AND EXISTS ${KV_EMBEDDED_DIST}/index.html)
  set(KV_PAGE_DIR ${KV_EMBEDDED_DIST})
  set(KV_PAGE_PRECONNECT "${KV_ERP_ORIGIN}")
else()
  set(KV_PAGE_DIR ${CMAKE_SOURCE_DIR}/dist)
  set(KV_PAGE_PRECONNECT "")
endif()

add_executable(kv_page_tests
  page/page_test_main.cpp
  page/page_view.cpp
  page/splash_page_test.cpp
  page/shortcuts_page_test.cpp)
target_include_directories(kv_page_tests PRIVATE page)
target_link_libraries(kv_page_tests PRIVATE
  PkgConfig::GTK PkgConfig::WEBKIT GTest::gtest nlohmann_json::nlohmann_json)
target_compile_definitions(kv_page_tests PRIVATE
  KV_PAGE_DIR="${KV_PAGE_DIR}"
  KV_PAGE_PRECONNECT="${KV_PAGE_PRECONNECT}"
  KV_PAGE_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/page"
  KV_PAGE_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output/page")

add_test(NAME page.webkit
  COMMAND ${KV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:kv_page_tests>)
set_tests_properties(page.webkit PROPERTIES
  LABELS page
  TIMEOUT 300
  ENVIRONMENT "NO_AT_BRIDGE=1;GDK_BACKEND=x11;GSETTINGS_BACKEND=memory;LIBGL_ALWAYS_SOFTWARE=1;GTK_A11Y=none"
  ENVIRONMENT_MODIFICATION "GTK_THEME=unset:;WAYLAND_DISPLAY=unset:")
