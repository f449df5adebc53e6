# The version of everything built here, set in this one place. The
# packages, the metainfo, the manual pages, `plaudo-relay --version` and
# the Windows version resource use it as it stands; the program's own texts
# (window title, about box) show it with a two-digit patch level, so 1.0.1
# reads "1.0.01" there. Included before project() by the top-level build
# and by the fuzz build, so that every compiled file sees the same version.
set(PLAUDO_VERSION 1.0.1)
# The day this version was released: the metainfo's release entry.
set(PLAUDO_RELEASE_DATE 2026-12-23)

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${PLAUDO_VERSION}")
if(NOT matched)
  message(FATAL_ERROR "PLAUDO_VERSION must be MAJOR.MINOR.PATCH, not ${PLAUDO_VERSION}")
endif()
set(PLAUDO_VERSION_MAJOR ${CMAKE_MATCH_1})
set(PLAUDO_VERSION_MINOR ${CMAKE_MATCH_2})
set(PLAUDO_VERSION_PATCH ${CMAKE_MATCH_3})
if(PLAUDO_VERSION_PATCH LESS 10)
  set(PLAUDO_VERSION_TEXT ${PLAUDO_VERSION_MAJOR}.${PLAUDO_VERSION_MINOR}.0${PLAUDO_VERSION_PATCH})
else()
  set(PLAUDO_VERSION_TEXT ${PLAUDO_VERSION})
endif()

# PLAUDO_VERSION: "1.0.1"; PLAUDO_VERSION_TEXT: "1.0.01"; the three numbers
# for the Windows version resource.
add_compile_definitions(
  PLAUDO_VERSION="${PLAUDO_VERSION}"
  PLAUDO_VERSION_TEXT="${PLAUDO_VERSION_TEXT}"
  PLAUDO_VERSION_MAJOR=${PLAUDO_VERSION_MAJOR}
  PLAUDO_VERSION_MINOR=${PLAUDO_VERSION_MINOR}
  PLAUDO_VERSION_PATCH=${PLAUDO_VERSION_PATCH})
