# Installs the build below STAGE, as a package build stages it, and checks
# what a desktop needs of the tree. The staging folder takes the files with
# an absolute destination too (the relay's configuration under etc/), so
# that nothing is written outside it, whoever runs the test.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(PREFIX ${STAGE}/usr)

if(NOT EXISTS ${PREFIX}/bin/plaudo)
  message(FATAL_ERROR "bin/plaudo is missing")
endif()

set(id org.plaudo.Plaudo)
set(entry ${PREFIX}/share/applications/${id}.desktop)
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "the desktop entry ${id}.desktop is missing")
endif()
file(STRINGS ${entry} lines)
foreach(wanted "[Desktop Entry]" "Type=Application" "Name=Plaudo" "Exec=plaudo" "Icon=${id}" "Terminal=false")
  list(FIND lines "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks the line ${wanted}")
  endif()
endforeach()

# The metainfo as a software centre reads it from the installed tree: this
# also fails when no desktop entry of the metainfo's id is installed.
if(NOT EXISTS ${PREFIX}/share/metainfo/${id}.metainfo.xml)
  message(FATAL_ERROR "the metainfo ${id}.metainfo.xml is missing")
endif()
execute_process(COMMAND appstreamcli validate-tree --no-net --explain ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed metainfo does not validate:\n${report}")
endif()

# The manual page, as man-db's index reads its NAME line.
set(page ${PREFIX}/share/man/man1/plaudo.1.gz)
execute_process(COMMAND lexgrog ${page} RESULT_VARIABLE result OUTPUT_VARIABLE whatis ERROR_VARIABLE whatis)
if(NOT result EQUAL 0 OR NOT whatis MATCHES "\"plaudo - [^\"]+\"")
  message(FATAL_ERROR "${page} has no usable NAME line: ${result} ${whatis}")
endif()

# The drawing itself, and each icon a PNG of its folder's size (width and
# height stand in the header's first chunk).
if(NOT EXISTS ${PREFIX}/share/icons/hicolor/scalable/apps/${id}.svg)
  message(FATAL_ERROR "the scalable icon ${id}.svg is missing")
endif()
foreach(size 16 32 48 64 128 256)
  set(icon ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png)
  if(NOT EXISTS ${icon})
    message(FATAL_ERROR "${icon} is missing")
  endif()
  file(READ ${icon} header LIMIT 24 HEX)
  math(EXPR hexSize "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hexSize}" 2 -1 hexSize)
  string(LENGTH "${hexSize}" length)
  while(length LESS 8)
    string(PREPEND hexSize "0")
    string(LENGTH "${hexSize}" length)
  endwhile()
  set(expected "89504e470d0a1a0a0000000d49484452${hexSize}${hexSize}")
  if(NOT header STREQUAL expected)
    message(FATAL_ERROR "${icon} is not a ${size}x${size} PNG: ${header}")
  endif()
endforeach()
