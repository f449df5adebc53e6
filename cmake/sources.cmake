# The sources of the program and of each backend, listed once for the
# program, its tests, the benchmarks and the fuzz targets. PLAUDO_ROOT is
# the source tree's top.
file(GLOB PLAUDO_PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${PLAUDO_ROOT}/app/*.cpp
  ${PLAUDO_ROOT}/ui/*.cpp
  ${PLAUDO_ROOT}/client/*.cpp
  ${PLAUDO_ROOT}/protocol/*.cpp
  ${PLAUDO_ROOT}/server/*.cpp
  ${PLAUDO_ROOT}/settings/*.cpp
  ${PLAUDO_ROOT}/report/*.cpp)

# The resources described as data, from which the Qt backend builds its
# windows and the Windows build's resource script is written.
file(GLOB PLAUDO_RESOURCE_SOURCES CONFIGURE_DEPENDS ${PLAUDO_ROOT}/resources/*.cpp)

# Multicast DNS in plain C++ (messages, names, the responder): part of the
# system part of every backend that speaks it itself, and of the tests and
# the fuzz targets.
file(GLOB PLAUDO_MDNS_SOURCES CONFIGURE_DEPENDS ${PLAUDO_ROOT}/platform/mdns/*.cpp)

# Qt 6 Widgets and POSIX; the process entry apart, since tests bring their
# own main, and the system part apart (sockets, threads, the console and
# announcing a relay through the Avahi daemon use no Qt: the console relay
# links only these).
file(GLOB PLAUDO_QT_SOURCES CONFIGURE_DEPENDS ${PLAUDO_ROOT}/platform/qt/*.cpp)
set(PLAUDO_QT_ENTRY ${PLAUDO_ROOT}/platform/qt/process_main.cpp)
set(PLAUDO_QT_SYSTEM_SOURCES
  ${PLAUDO_ROOT}/platform/qt/sockets_posix.cpp
  ${PLAUDO_ROOT}/platform/qt/threads_posix.cpp
  ${PLAUDO_ROOT}/platform/qt/memory_posix.cpp
  ${PLAUDO_ROOT}/platform/qt/console_posix.cpp
  ${PLAUDO_ROOT}/platform/qt/avahi_thread.cpp
  ${PLAUDO_ROOT}/platform/qt/relay_announce_avahi.cpp
  ${PLAUDO_MDNS_SOURCES})
list(REMOVE_ITEM PLAUDO_QT_SOURCES ${PLAUDO_QT_ENTRY} ${PLAUDO_QT_SYSTEM_SOURCES})
# The test seams that every backend shares.
set(PLAUDO_SHARED_SEAM_SOURCES ${PLAUDO_ROOT}/platform/save_dialog_recorder.cpp)
list(APPEND PLAUDO_QT_SOURCES ${PLAUDO_SHARED_SEAM_SOURCES})

# Win32: the system's own calls, the seams tests need, and the resource
# scripts with their icon (the SDK's WinMain is the program's own entry); the
# system part is the socket layer's start and its unsent-bytes call, and
# the relay finder's mDNS station (the browse's posting to a window is
# outside it).
file(GLOB PLAUDO_WIN32_SOURCES CONFIGURE_DEPENDS ${PLAUDO_ROOT}/platform/win32/*.cpp)
set(PLAUDO_WIN32_SYSTEM_SOURCES
  ${PLAUDO_ROOT}/platform/win32/winsock_startup.cpp
  ${PLAUDO_ROOT}/platform/win32/unsent_bytes.cpp
  ${PLAUDO_ROOT}/platform/win32/discovery_mdns.cpp
  ${PLAUDO_MDNS_SOURCES})
list(REMOVE_ITEM PLAUDO_WIN32_SOURCES ${PLAUDO_WIN32_SYSTEM_SOURCES})
list(APPEND PLAUDO_WIN32_SOURCES ${PLAUDO_SHARED_SEAM_SOURCES})
set(PLAUDO_WIN32_RESOURCE_SCRIPT ${PLAUDO_ROOT}/platform/win32/plaudo.rc)
set(PLAUDO_WIN32_RELAY_RESOURCE_SCRIPT ${PLAUDO_ROOT}/platform/win32/plaudo-relay.rc)
