# Libraries found by their own files rather than through pkg-config: a machine without the
# toolkit may have no pkg-config data for them either. Each becomes an imported target.

# Brotli: the decoder for the shell, the encoder for the build-time generator.
find_path(KV_BROTLI_INCLUDE_DIR brotli/decode.h)
find_library(KV_BROTLIDEC_LIBRARY brotlidec)
find_library(KV_BROTLIENC_LIBRARY brotlienc)
if(NOT KV_BROTLI_INCLUDE_DIR OR NOT KV_BROTLIDEC_LIBRARY OR NOT KV_BROTLIENC_LIBRARY)
  message(FATAL_ERROR "brotli (its headers, libbrotlidec and libbrotlienc) not found")
endif()
add_library(kv::brotli INTERFACE IMPORTED)
target_include_directories(kv::brotli INTERFACE ${KV_BROTLI_INCLUDE_DIR})
target_link_libraries(kv::brotli INTERFACE ${KV_BROTLIDEC_LIBRARY} ${KV_BROTLIENC_LIBRARY})

# GLib, for the build-time generator's hashes. Its configuration header lies beside the
# library, in the directory of its architecture.
find_path(KV_GLIB_INCLUDE_DIR glib.h PATH_SUFFIXES glib-2.0)
find_library(KV_GLIB_LIBRARY glib-2.0)
get_filename_component(KV_GLIB_LIBRARY_DIR "${KV_GLIB_LIBRARY}" DIRECTORY)
find_path(KV_GLIBCONFIG_INCLUDE_DIR glibconfig.h HINTS ${KV_GLIB_LIBRARY_DIR}/glib-2.0/include)
if(NOT KV_GLIB_INCLUDE_DIR OR NOT KV_GLIB_LIBRARY OR NOT KV_GLIBCONFIG_INCLUDE_DIR)
  message(FATAL_ERROR "GLib 2 (glib.h, glibconfig.h and libglib-2.0) not found")
endif()
add_library(kv::glib INTERFACE IMPORTED)
target_include_directories(kv::glib INTERFACE ${KV_GLIB_INCLUDE_DIR} ${KV_GLIBCONFIG_INCLUDE_DIR})
target_link_libraries(kv::glib INTERFACE ${KV_GLIB_LIBRARY})
