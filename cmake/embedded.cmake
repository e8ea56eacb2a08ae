# Build-time data. The embedded pages (dist/) become the compressed asset table, the page scripts
# (scripts/*.js) and the configuration (config/**/*.json) become text constants; all of them join
# the shell core through KV_GENERATED_SOURCES.

# A host tool: it runs on the build machine while the shell is being built.
add_executable(kv_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(kv_embed_assets PRIVATE kv::glib kv::brotli)

set(KV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KV_GENERATED_DIR})

# The pages as embedded: the splash document preconnects to the ERP origin of this build.
string(REGEX MATCH "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]*" KV_ERP_ORIGIN "${KV_ERP_URL}")
set(KV_EMBEDDED_DIST ${CMAKE_BINARY_DIR}/dist)
file(GLOB KV_DIST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/*)
set(KV_DIST_FILES "")
foreach(source ${KV_DIST_SOURCES})
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "index.html")
    configure_file(${source} ${KV_EMBEDDED_DIST}/${name} @ONLY)
  else()
    configure_file(${source} ${KV_EMBEDDED_DIST}/${name} COPYONLY)
  endif()
  list(APPEND KV_DIST_FILES ${KV_EMBEDDED_DIST}/${name})
endforeach()
add_custom_command(
  OUTPUT ${KV_GENERATED_DIR}/embedded_assets.cpp
  COMMAND kv_embed_assets assets ${KV_GENERATED_DIR}/embedded_assets.cpp
          ${KV_EMBEDDED_DIST} ${KV_DIST_FILES}
  DEPENDS kv_embed_assets ${KV_DIST_FILES}
  COMMENT "Compressing the embedded pages"
  VERBATIM)
list(APPEND KV_GENERATED_SOURCES ${KV_GENERATED_DIR}/embedded_assets.cpp)

# Text constants in namespace kv::<name>, declared in generated/<name>.hpp; the generated
# sources are appended to the list variable named by `out`.
function(kv_embed_texts_into out name dir)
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
  list(APPEND ${out} ${KV_GENERATED_DIR}/${name}.hpp ${KV_GENERATED_DIR}/${name}.cpp)
  set(${out} "${${out}}" PARENT_SCOPE)
endfunction()

# The same, joining the shell core.
function(kv_embed_texts name dir)
  kv_embed_texts_into(KV_GENERATED_SOURCES ${name} ${dir} ${ARGN})
  set(KV_GENERATED_SOURCES "${KV_GENERATED_SOURCES}" PARENT_SCOPE)
endfunction()

kv_embed_texts(scripts ${CMAKE_SOURCE_DIR}/scripts ${CMAKE_SOURCE_DIR}/scripts/*.js)
kv_embed_texts(config_files ${CMAKE_SOURCE_DIR}/config ${CMAKE_SOURCE_DIR}/config/*.json)
