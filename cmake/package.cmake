# The packages, made with CPack (tools/package.sh makes them all):
#   Linux build:   cpack -G DEB   plaudo_VERSION_amd64.deb (component program)
#                                 plaudo-relay_VERSION_amd64.deb (component relay)
#   Windows build: cpack -G ZIP   Plaudo-VERSION-win32.zip
#                  the target installer: Plaudo-VERSION-setup.exe (NSIS)
set(CPACK_PACKAGE_NAME plaudo)
set(CPACK_PACKAGE_VENDOR "The Plaudo developers")
set(CPACK_PACKAGE_CONTACT "The Plaudo developers <developers@plaudo.invalid>")
set(CPACK_PACKAGE_VERSION ${PLAUDO_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL program relay)
set(CPACK_STRIP_FILES ON)

if(PLAUDO_BACKEND STREQUAL "qt")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SOURCE plaudo)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # The libraries each package's programs link decide its dependencies.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME plaudo)
  # The toolkit's own texts (the edit boxes' menus, the file dialog) in
  # German; without them they are English.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS qt6-translations-l10n)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "chat with others on the local network
Plaudo is a small chat program for a local network. Every copy is a
client: a line typed into its window goes to a relay, and the relay sends
it to every connected copy, the sender included. Any copy can host the
relay itself, in the background; the others find it on the network
(through the Avahi daemon) or reach it by host name and port.

The interface is German. The relay without a window, for a machine that
hosts it for others, is in the package plaudo-relay.")
  # Finding relays, and announcing them, go through the Avahi daemon.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS avahi-daemon)

  set(CPACK_DEBIAN_RELAY_PACKAGE_NAME plaudo-relay)
  set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_RELAY_DESCRIPTION "relay server for the Plaudo LAN chat, without a window
plaudo-relay is the relay of the Plaudo chat program as a console program,
for an always-on machine without a desktop: it sends every text a client
sends to all connected clients (at most 63), the sender included. It needs
no display and no toolkit.

Its systemd units run it as a service: plaudo-relay on port 2048, and
plaudo-relay@PORT for a further room on another port. Installing the
package starts neither; enable the ones wanted with systemctl. A running
relay is announced on the local network through the Avahi daemon, so that
chat programs find it.")
  set(CPACK_DEBIAN_RELAY_PACKAGE_RECOMMENDS avahi-daemon)

  # The relay's maintainer scripts, and its files in /etc as configuration
  # files (plaudo_relay_conffile in relay.cmake).
  set(extra ${CMAKE_SOURCE_DIR}/packaging/plaudo-relay/postinst
            ${CMAKE_SOURCE_DIR}/packaging/plaudo-relay/prerm
            ${CMAKE_SOURCE_DIR}/packaging/plaudo-relay/postrm)
  get_property(conffiles GLOBAL PROPERTY PLAUDO_RELAY_CONFFILES)
  if(conffiles)
    list(JOIN conffiles "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/plaudo-relay/conffiles "${lines}\n")
    list(APPEND extra ${CMAKE_BINARY_DIR}/packaging/plaudo-relay/conffiles)
  endif()
  set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_EXTRA ${extra})
else()
  # A folder Plaudo-VERSION-win32 with the two programs, the licence and a
  # read-me, for a copy without installing.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Plaudo-${PLAUDO_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
          DESTINATION . COMPONENT program)

  # The installer holds the same files, installed (and stripped) into a
  # folder of its own first.
  find_program(PLAUDO_MAKENSIS makensis)
  if(PLAUDO_MAKENSIS)
    set(stage ${CMAKE_BINARY_DIR}/packaging/stage)
    set(PLAUDO_INSTALLER ${CMAKE_BINARY_DIR}/Plaudo-${PLAUDO_VERSION}-setup.exe)
    add_custom_target(installer
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --strip
      COMMAND ${PLAUDO_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PLAUDO_VERSION} -DSTAGE=${stage}
              -DICON=${CMAKE_SOURCE_DIR}/platform/win32/plaudo.ico -DOUTFILE=${PLAUDO_INSTALLER}
              ${CMAKE_SOURCE_DIR}/packaging/windows/plaudo.nsi
      BYPRODUCTS ${PLAUDO_INSTALLER}
      COMMENT "Making the installer Plaudo-${PLAUDO_VERSION}-setup.exe"
      VERBATIM)
    add_dependencies(installer plaudo plaudo-relay)
  endif()
endif()

include(CPack)
