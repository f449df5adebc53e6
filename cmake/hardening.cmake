# Hardening for every build: stack protector, checked string and memory
# functions, and on Linux a read-only relocation table resolved at start
# (the compiler already makes position-independent executables). The
# sanitizer builds leave out the checked functions: their wrappers hide
# the accesses from AddressSanitizer, which checks every one of them.
add_compile_options(-fstack-protector-strong)
if(PLAUDO_SANITIZE STREQUAL "")
  # The checked functions need the optimiser; a build without it gets
  # them once it optimises.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # MinGW's stack protector and checked functions live in libssp; the
  # executables take part in address space randomisation and keep data
  # pages from running.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--nxcompat)
  link_libraries(ssp)
else()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
