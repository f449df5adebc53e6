# The Windows build's resource scripts and icon, written from resources/ by
# a tool of the Linux build and checked in (platform/win32/plaudo.rc, the
# console relay's plaudo-relay.rc, and plaudo.ico): the cross build needs no
# tool of its own. After a change in resources/,
# `cmake --build build --target win32_resources_update` rewrites them;
# the test win32_resources_current fails while they differ from a fresh run.
add_executable(win32_resources ${CMAKE_SOURCE_DIR}/tools/win32_resources.cpp ${PLAUDO_RESOURCE_SOURCES})
target_include_directories(win32_resources PRIVATE ${CMAKE_SOURCE_DIR})

set(PLAUDO_WIN32_DIR ${CMAKE_SOURCE_DIR}/platform/win32)
add_custom_target(win32_resources_update
  COMMAND win32_resources ${CMAKE_SOURCE_DIR}/ui/resource.h ${PLAUDO_WIN32_DIR}
  COMMENT "Writing platform/win32/plaudo.rc, plaudo-relay.rc and plaudo.ico from resources/"
  VERBATIM)

if(PLAUDO_BUILD_TESTS)
  set(fresh ${CMAKE_BINARY_DIR}/win32_resources.fresh)
  add_test(NAME win32_resources_current
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:win32_resources> -DRESOURCE_H=${CMAKE_SOURCE_DIR}/ui/resource.h
            -DFRESH=${fresh} -DCHECKED_IN=${PLAUDO_WIN32_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/compare_win32_resources.cmake)
  set_tests_properties(win32_resources_current PROPERTIES LABELS win32_resources TIMEOUT 60)
endif()
