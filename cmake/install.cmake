# Installs the desktop entry and the icon, so that the program appears in a
# desktop's application menu. The icon's PNG files are made at build time
# from the icon's pixel data in resources/.
include(GNUInstallDirs)

set(PLAUDO_ICON_SIZES 16 32 48 64)
set(PLAUDO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

add_executable(plaudo_icon_png ${CMAKE_SOURCE_DIR}/packaging/icon_png.cpp)
target_link_libraries(plaudo_icon_png PRIVATE plaudo_platform)

set(PLAUDO_ICON_FILES "")
foreach(size ${PLAUDO_ICON_SIZES})
  list(APPEND PLAUDO_ICON_FILES ${PLAUDO_ICON_DIR}/plaudo-${size}.png)
endforeach()
# Leak checking is off for this build step: a sanitizer build must not fail
# on what the toolkit keeps until exit.
add_custom_command(
  OUTPUT ${PLAUDO_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLAUDO_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:plaudo_icon_png> ${PLAUDO_ICON_DIR} ${PLAUDO_ICON_SIZES}
  DEPENDS plaudo_icon_png
  COMMENT "Writing the icon as PNG files"
  VERBATIM)
add_custom_target(plaudo_icons ALL DEPENDS ${PLAUDO_ICON_FILES})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/plaudo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${PLAUDO_ICON_SIZES})
  install(FILES ${PLAUDO_ICON_DIR}/plaudo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME plaudo.png)
endforeach()
