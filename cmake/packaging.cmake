# Installation and the Debian package: the executable, the desktop entry that makes it the
# handler of the application's URL scheme, and the hicolor icons. Names and versions come from
# the application configuration, so that they match what the program itself uses.

include(GNUInstallDirs)

file(READ ${CMAKE_SOURCE_DIR}/config/app.json KV_APP_CONFIG)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/app.json)
string(JSON KV_PRODUCT_NAME GET "${KV_APP_CONFIG}" identity product_name)
string(JSON KV_IDENTIFIER GET "${KV_APP_CONFIG}" identity identifier)
string(JSON KV_PACKAGE_VERSION GET "${KV_APP_CONFIG}" package version)
string(JSON KV_PACKAGE_NAME GET "${KV_APP_CONFIG}" package package_name)
string(JSON KV_PACKAGE_DESCRIPTION GET "${KV_APP_CONFIG}" package description)
string(JSON KV_SCHEME_COUNT LENGTH "${KV_APP_CONFIG}" plugins deep-link desktop schemes)
set(KV_MIME_TYPES "")
math(EXPR KV_LAST_SCHEME "${KV_SCHEME_COUNT} - 1")
foreach(index RANGE ${KV_LAST_SCHEME})
  string(JSON scheme GET "${KV_APP_CONFIG}" plugins deep-link desktop schemes ${index})
  string(APPEND KV_MIME_TYPES "x-scheme-handler/${scheme};")
endforeach()

set(KV_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/packaging/${KV_IDENTIFIER}.desktop)
configure_file(${CMAKE_SOURCE_DIR}/packaging/desktop-entry.in ${KV_DESKTOP_ENTRY} @ONLY)

install(TARGETS kv-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The engine's module, private to the application, found through the executable's run path.
install(TARGETS kv_engine LIBRARY DESTINATION lib/${KV_IDENTIFIER})
set_target_properties(kv-desktop PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/${KV_IDENTIFIER}")
install(FILES ${KV_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# icons/ as the packaging settings list them; 128x128@2x is the 256-pixel one.
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${KV_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${KV_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KV_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${KV_PRODUCT_NAME} maintainers <maintainers@kovarune.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The dependencies are those of the executable's libraries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
