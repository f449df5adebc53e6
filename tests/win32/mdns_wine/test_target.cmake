# The test runs inside side a of a namespace pair of its own
# (tests/support/netns_pair.sh, without avahi-daemon: the Windows build
# answers mDNS itself), under a wineserver there (tools/wine-netns.sh).
set_property(TARGET test_mdns_wine PROPERTY CROSSCOMPILING_EMULATOR
  ${CMAKE_SOURCE_DIR}/tests/support/netns_pair.sh --no-avahi a --no-avahi b --in a
  ${CMAKE_SOURCE_DIR}/tools/wine-netns.sh)
