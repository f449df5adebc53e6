# Each case runs inside side a of a pair of network namespaces of its own
# (tests/support/netns_pair.sh), each side with its own system bus and
# avahi-daemon; where the pair cannot be made, the cases skip and say why.
set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/support/netns_pair.sh;--let-command-skip;--in;a;--")
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client/client_fixture.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/client/peer_server.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client ${CMAKE_SOURCE_DIR}/tests/find_relays)
add_dependencies(test_${name} plaudo-relay)
target_compile_definitions(test_${name} PRIVATE RELAY_BINARY="$<TARGET_FILE:plaudo-relay>")
