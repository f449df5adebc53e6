# The program as tools/screenshots.sh shows it: the real program with a
# relay finder that lists three relays of a small office network
# (tools/screenshot_relays.cpp) in place of the one that asks the Avahi
# daemon, so that the search dialog can be shown with entries on any
# machine. Built only when asked for.
add_executable(plaudo_screenshots EXCLUDE_FROM_ALL ${PLAUDO_QT_ENTRY} ${CMAKE_SOURCE_DIR}/tools/screenshot_relays.cpp)
target_link_libraries(plaudo_screenshots PRIVATE plaudo_program)
