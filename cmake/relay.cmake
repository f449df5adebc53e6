# plaudo-relay: the relay server as a console program. It is built from the
# same relay loop as the chat program's relay thread, with the console's
# reports in place of the message boxes, and links no toolkit: only the
# backend's sockets, threads and console (plaudo_system).
add_executable(plaudo-relay
  ${CMAKE_SOURCE_DIR}/relay/relay_main.cpp
  ${CMAKE_SOURCE_DIR}/relay/console_reports.cpp
  ${CMAKE_SOURCE_DIR}/relay/relay_options.cpp
  ${CMAKE_SOURCE_DIR}/server/relay_server.cpp
  ${CMAKE_SOURCE_DIR}/server/relay_announcement.cpp
  ${CMAKE_SOURCE_DIR}/protocol/wire.cpp
  ${CMAKE_SOURCE_DIR}/report/report_text.cpp)
target_include_directories(plaudo-relay PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(plaudo-relay PRIVATE plaudo_system)
if(PLAUDO_BACKEND STREQUAL "win32")
  # Its icon and version resource, in an object of its own as the chat
  # program's are.
  add_library(plaudo_relay_resources OBJECT ${PLAUDO_WIN32_RELAY_RESOURCE_SCRIPT})
  target_include_directories(plaudo_relay_resources PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32)
  target_sources(plaudo-relay PRIVATE $<TARGET_OBJECTS:plaudo_relay_resources>)
endif()
install(TARGETS plaudo-relay RUNTIME DESTINATION ${PLAUDO_INSTALL_BINDIR} COMPONENT relay)

# The relay's folder under /etc (the prefix's etc/ for another prefix than
# /usr), where the units read its settings.
set(PLAUDO_RELAY_CONFIG_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/plaudo-relay)

# plaudo_relay_conffile(SOURCE [RENAME NAME]): installs SOURCE into the
# relay's folder under /etc; the Debian package marks it as a configuration
# file, which an upgrade keeps as the administrator changed it.
function(plaudo_relay_conffile source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RENAME" "")
  get_filename_component(name ${source} NAME)
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  install(FILES ${source} DESTINATION ${PLAUDO_RELAY_CONFIG_DIR} RENAME ${name} COMPONENT relay)
  set_property(GLOBAL APPEND PROPERTY PLAUDO_RELAY_CONFFILES ${PLAUDO_RELAY_CONFIG_DIR}/${name})
endfunction()

if(UNIX)
  plaudo_install_manual(plaudo-relay relay)
  plaudo_install_package_docs(plaudo-relay relay)

  # The systemd units that run it as a service, with the installed paths:
  # the relay on port 2048 with plaudo-relay.conf (installed with every line
  # a comment), and a relay per port (the instance) with plaudo-relay.conf
  # and, when the administrator wrote one, PORT.conf over it.
  set(PLAUDO_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
      "Where cmake --install puts the relay's systemd units, below the prefix or absolute")
  set(PLAUDO_RELAY_PATH ${CMAKE_INSTALL_FULL_BINDIR}/plaudo-relay)
  set(PLAUDO_RELAY_CONFIG ${PLAUDO_RELAY_CONFIG_DIR}/plaudo-relay.conf)
  plaudo_relay_conffile(${CMAKE_SOURCE_DIR}/packaging/plaudo-relay.conf)
  foreach(unit plaudo-relay.service plaudo-relay@.service)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${unit}.in ${CMAKE_BINARY_DIR}/packaging/${unit} @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${unit} DESTINATION ${PLAUDO_SYSTEMD_UNIT_DIR} COMPONENT relay)
  endforeach()
endif()
