# Renders the drawing's window icon sizes anew and compares the result with
# the pixel data in resources/.
set(fresh ${WORK}/icon_images.inc)
file(REMOVE ${fresh})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${RENDER} source ${DRAWING} ${fresh} ${SIZES}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rendering ${DRAWING} failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${fresh} ${IMAGES} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${IMAGES} does not match ${DRAWING}: "
                      "remake it with cmake --build BUILD --target update_icon_images")
endif()
