# Each case runs beside a pair of network namespaces of its own
# (tests/support/netns_pair.sh): the Linux copy in side a, with its
# avahi-daemon, the Windows copy under Wine in side b, which has none (the
# Windows build answers multicast DNS itself). Where the pair cannot be
# made, the cases skip and say why.
set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/support/netns_pair.sh;--let-command-skip;--no-avahi;b;--")
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/qt/interop/peer_process.cpp)
plaudo_drives_interop_peers(test_${name})
