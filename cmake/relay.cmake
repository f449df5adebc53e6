# plaudo-relay: the relay server as a console program. It is built from the
# same relay loop as the chat program's relay thread, with the console's
# reports in place of the message boxes, and links no toolkit: only the
# backend's sockets, threads and console (plaudo_system).
include(GNUInstallDirs)

add_executable(plaudo-relay
  ${CMAKE_SOURCE_DIR}/relay/relay_main.cpp
  ${CMAKE_SOURCE_DIR}/relay/console_reports.cpp
  ${CMAKE_SOURCE_DIR}/server/relay_server.cpp
  ${CMAKE_SOURCE_DIR}/server/relay_announcement.cpp
  ${CMAKE_SOURCE_DIR}/protocol/wire.cpp
  ${CMAKE_SOURCE_DIR}/report/report_text.cpp)
target_include_directories(plaudo-relay PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(plaudo-relay PRIVATE PLAUDO_VERSION="${PROJECT_VERSION}")
target_link_libraries(plaudo-relay PRIVATE plaudo_system)
install(TARGETS plaudo-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relay)

# The systemd unit that runs it as a service, with the installed path.
if(UNIX)
  set(PLAUDO_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
      "Where cmake --install puts plaudo-relay.service, below the prefix")
  set(PLAUDO_RELAY_PATH ${CMAKE_INSTALL_FULL_BINDIR}/plaudo-relay)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/plaudo-relay.service.in
                 ${CMAKE_BINARY_DIR}/packaging/plaudo-relay.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/plaudo-relay.service DESTINATION ${PLAUDO_SYSTEMD_UNIT_DIR}
          COMPONENT relay)
endif()
