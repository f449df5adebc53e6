# What every installed package carries besides its files: its manual page,
# compressed as Debian's tools expect, and its copyright and changelog in
# share/doc/PACKAGE. gzip -n leaves out the name and time of the input, so
# the same sources give the same bytes.
find_program(PLAUDO_GZIP gzip REQUIRED)

# A changelog whose newest entry is not this version would tell the
# packages' users about another one.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^plaudo \\(${PLAUDO_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${newest}\": its newest entry must be version ${PLAUDO_VERSION}")
endif()

set(PLAUDO_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${PLAUDO_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${PLAUDO_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PLAUDO_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(plaudo_changelog ALL DEPENDS ${PLAUDO_CHANGELOG_GZ})

# plaudo_install_manual(NAME COMPONENT): the page packaging/NAME.1.in with
# the version filled in, into section 1 of the manual.
function(plaudo_install_manual name component)
  set(page ${CMAKE_BINARY_DIR}/packaging/${name}.1)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${name}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${PLAUDO_GZIP} -9n -c ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}(1)")
  add_custom_target(${name}_manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# plaudo_install_package_docs(PACKAGE COMPONENT): the licence terms and the
# changelog of the package that COMPONENT becomes.
function(plaudo_install_package_docs package component)
  set(folder ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${PLAUDO_CHANGELOG_GZ}
          DESTINATION ${folder} COMPONENT ${component})
endfunction()
