# Real-window tests: the real kv-desktop under Xvfb against the demo ERP site on loopback.
# Each test that run.py --list names becomes one CTest test, e2e.<module>.<method>.
# They bind 127.0.0.1:8000 (and 8001). Where this machine gives a test a network namespace of
# its own (as it does root), each runs in one, and they run side by side as CTest's -j allows;
# elsewhere they share one resource lock and run one at a time.

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "e2e: no Python 3 interpreter, real-window tests not registered")
  return()
endif()

# A shell whose build-time base URL does not parse: it must end with the URL panic.
kv_add_shell_executable(kv-desktop-invalid-url "not a url")
# A shell whose setup step fails: start-up must end with the setup panic.
add_executable(kv-desktop-setup-fails ${CMAKE_CURRENT_SOURCE_DIR}/e2e/setup_fails_main.cpp
  ${CMAKE_BINARY_DIR}/generated/kv-desktop_settings.cpp)
kv_link_backend(kv-desktop-setup-fails)

# Shells whose Help menu ends otherwise: with the documentation URL, the support address, both.
function(kv_add_help_variant name docs support)
  unset(KV_DOCS_URL)
  unset(KV_SUPPORT_EMAIL)
  if(docs)
    set(KV_DOCS_URL "http://localhost:8000/docs")
  endif()
  if(support)
    set(KV_SUPPORT_EMAIL "support@kovarune.test")
  endif()
  kv_add_shell_executable(${name} "${KV_ERP_URL}")
endfunction()
kv_add_help_variant(kv-desktop-help-docs ON OFF)
kv_add_help_variant(kv-desktop-help-support OFF ON)
kv_add_help_variant(kv-desktop-help-docs-support ON ON)

# The demo site on its own (free ports, no display).
add_test(NAME demo_erp.server
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v test_server
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/demo_erp)
set_tests_properties(demo_erp.server PROPERTIES LABELS demo_erp TIMEOUT 120)

set(KV_E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(KV_E2E_SERVER ${CMAKE_CURRENT_SOURCE_DIR}/demo_erp/server.py)
set(KV_E2E_OUTPUT ${CMAKE_BINARY_DIR}/test-output/e2e)

# The test runner names the tests itself; every test module is a configure dependency, so a
# test method added anywhere registers on the next build.
file(GLOB KV_E2E_MODULES CONFIGURE_DEPENDS ${KV_E2E_DIR}/*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KV_E2E_MODULES})
execute_process(
  COMMAND ${Python3_EXECUTABLE} -B ${KV_E2E_DIR}/run.py --list
  WORKING_DIRECTORY ${KV_E2E_DIR}
  OUTPUT_VARIABLE KV_E2E_IDS
  RESULT_VARIABLE KV_E2E_LISTED)
if(NOT KV_E2E_LISTED EQUAL 0)
  message(FATAL_ERROR "e2e: run.py --list failed (${KV_E2E_LISTED})")
endif()
string(STRIP "${KV_E2E_IDS}" KV_E2E_IDS)
string(REPLACE "\n" ";" KV_E2E_IDS "${KV_E2E_IDS}")
set(KV_E2E_PRIVATE_NETWORK unshare --net sh -c "ip link set lo up && exec \"$@\"" sh)
execute_process(COMMAND ${KV_E2E_PRIVATE_NETWORK} true RESULT_VARIABLE KV_E2E_NAMESPACE_STATUS
                OUTPUT_QUIET ERROR_QUIET)
if(KV_E2E_NAMESPACE_STATUS EQUAL 0)
  set(KV_E2E_LAUNCHER ${KV_E2E_PRIVATE_NETWORK})
else()
  message(STATUS "e2e: no network namespace of their own, real-window tests run one at a time")
  set(KV_E2E_LAUNCHER "")
endif()
foreach(id IN LISTS KV_E2E_IDS)
  # test_<module>.<Class>.test_<method> becomes e2e.<module>.<method>
  if(NOT id MATCHES "^test_([A-Za-z0-9_]+)\\.[A-Za-z0-9_]+\\.test_([A-Za-z0-9_]+)$")
    message(FATAL_ERROR "e2e: unexpected test id `${id}`")
  endif()
  set(name e2e.${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  add_test(NAME ${name}
    COMMAND ${KV_E2E_LAUNCHER} ${Python3_EXECUTABLE} -B ${KV_E2E_DIR}/run.py
      --binary $<TARGET_FILE:kv-desktop>
      --invalid-url-binary $<TARGET_FILE:kv-desktop-invalid-url>
      --variant-binary docs=$<TARGET_FILE:kv-desktop-help-docs>
      --variant-binary support=$<TARGET_FILE:kv-desktop-help-support>
      --variant-binary docs-support=$<TARGET_FILE:kv-desktop-help-docs-support>
      --variant-binary setup-fails=$<TARGET_FILE:kv-desktop-setup-fails>
      --server ${KV_E2E_SERVER}
      --output-dir ${KV_E2E_OUTPUT}
      ${id}
    WORKING_DIRECTORY ${KV_E2E_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS e2e
    TIMEOUT 240)
  if(NOT KV_E2E_LAUNCHER)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK e2e)
  endif()
endforeach()
