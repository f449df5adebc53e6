# Installs what a desktop needs besides the program: the desktop entry, the
# AppStream metainfo, the icon (as drawn, and as PNG files made from the
# drawing at build time) and the manual page. All of it, with the program,
# is the component "program", which becomes the package plaudo.
find_package(Qt6 REQUIRED COMPONENTS Svg)

set(PLAUDO_APP_ID org.plaudo.Plaudo)
set(PLAUDO_ICON_SVG ${CMAKE_SOURCE_DIR}/resources/plaudo.svg)
set(PLAUDO_ICON_SIZES 16 32 48 64 128 256)
set(PLAUDO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# The sizes of the window icon, kept as pixel data in resources/.
set(PLAUDO_WINDOW_ICON_SIZES 16 32 48)
set(PLAUDO_WINDOW_ICON_SOURCE ${CMAKE_SOURCE_DIR}/resources/icon_images.inc)
set(PLAUDO_SCREENSHOT_URL "https://plaudo.invalid/docs/main-window.png"
    CACHE STRING "Where the metainfo says the screenshot docs/main-window.png is published")

add_executable(plaudo_icon_render ${CMAKE_SOURCE_DIR}/packaging/icon_render.cpp)
target_link_libraries(plaudo_icon_render PRIVATE Qt6::Svg Qt6::Gui)

# Leak checking is off for these steps: a sanitizer build must not fail on
# what the toolkit keeps until exit.
set(PLAUDO_RUN_ICON_RENDER ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:plaudo_icon_render>)

set(PLAUDO_ICON_FILES "")
foreach(size ${PLAUDO_ICON_SIZES})
  list(APPEND PLAUDO_ICON_FILES ${PLAUDO_ICON_DIR}/plaudo-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${PLAUDO_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLAUDO_ICON_DIR}
  COMMAND ${PLAUDO_RUN_ICON_RENDER} png ${PLAUDO_ICON_SVG} ${PLAUDO_ICON_DIR} ${PLAUDO_ICON_SIZES}
  DEPENDS plaudo_icon_render ${PLAUDO_ICON_SVG}
  COMMENT "Rendering the icon as PNG files"
  VERBATIM)
add_custom_target(plaudo_icons ALL DEPENDS ${PLAUDO_ICON_FILES})

# After a change of the drawing: cmake --build BUILD --target update_icon_images
add_custom_target(update_icon_images
  COMMAND ${PLAUDO_RUN_ICON_RENDER} source ${PLAUDO_ICON_SVG} ${PLAUDO_WINDOW_ICON_SOURCE} ${PLAUDO_WINDOW_ICON_SIZES}
  DEPENDS plaudo_icon_render
  COMMENT "Writing the window icon's pixel data into resources/"
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/packaging/${PLAUDO_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${PLAUDO_APP_ID}.metainfo.xml @ONLY)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/${PLAUDO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/${PLAUDO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT program)
plaudo_install_manual(plaudo program)
plaudo_install_package_docs(plaudo program)
install(FILES ${PLAUDO_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PLAUDO_APP_ID}.svg COMPONENT program)
foreach(size ${PLAUDO_ICON_SIZES})
  install(FILES ${PLAUDO_ICON_DIR}/plaudo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${PLAUDO_APP_ID}.png COMPONENT program)
endforeach()
