# Build-time data. The embedded pages (dist/) become the compressed asset table, the page scripts
# (scripts/*.js) and the configuration (config/**/*.json) become text constants; all of them join
# the shell core through KV_GENERATED_SOURCES.

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

# A host tool: it runs on the build machine while the shell is being built.
add_executable(kv_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(kv_embed_assets PRIVATE PkgConfig::GLIB PkgConfig::BROTLI)

set(KV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KV_GENERATED_DIR})

file(GLOB KV_DIST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/*)
add_custom_command(
  OUTPUT ${KV_GENERATED_DIR}/embedded_assets.cpp
  COMMAND kv_embed_assets assets ${KV_GENERATED_DIR}/embedded_assets.cpp
          ${CMAKE_SOURCE_DIR}/dist ${KV_DIST_FILES}
  DEPENDS kv_embed_assets ${KV_DIST_FILES}
  COMMENT "Compressing the embedded pages"
  VERBATIM)
list(APPEND KV_GENERATED_SOURCES ${KV_GENERATED_DIR}/embedded_assets.cpp)

# Text constants in namespace kv::<name>, declared in generated/<name>.hpp.
function(kv_embed_texts name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  if(NOT files)
    return()
  endif()
  add_custom_command(
    OUTPUT ${KV_GENERATED_DIR}/${name}.hpp ${KV_GENERATED_DIR}/${name}.cpp
    COMMAND kv_embed_assets texts ${name} ${KV_GENERATED_DIR}/${name}.hpp
            ${KV_GENERATED_DIR}/${name}.cpp ${dir} ${files}
    DEPENDS kv_embed_assets ${files}
    COMMENT "Embedding ${name}"
    VERBATIM)
  list(APPEND KV_GENERATED_SOURCES ${KV_GENERATED_DIR}/${name}.hpp ${KV_GENERATED_DIR}/${name}.cpp)
  set(KV_GENERATED_SOURCES "${KV_GENERATED_SOURCES}" PARENT_SCOPE)
endfunction()

kv_embed_texts(scripts ${CMAKE_SOURCE_DIR}/scripts ${CMAKE_SOURCE_DIR}/scripts/*.js)
kv_embed_texts(config_files ${CMAKE_SOURCE_DIR}/config ${CMAKE_SOURCE_DIR}/config/*.json)
