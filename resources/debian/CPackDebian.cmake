# SPDX-License-Identifier: MIT
# Read by cpack as it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# A Debian package names its maintainer, with an address, in its control
# file and in its changelog. Pendulix has no address of its own to put there:
# the maintainer of a package is whoever makes it. As Debian's own tools do
# (dch, dh_make), the name and address are taken from DEBFULLNAME and
# DEBEMAIL (DEBEMAIL may also hold both, as "Name <address>"), or from NAME
# and EMAIL.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(_name "$ENV{DEBFULLNAME}")
set(_mail "$ENV{DEBEMAIL}")
if(_mail STREQUAL "")
  set(_mail "$ENV{EMAIL}")
endif()
if(_name STREQUAL "")
  set(_name "$ENV{NAME}")
endif()
if(_mail MATCHES "^(.*[^ ]) *<([^<>]+@[^<>]+)>$")
  if(_name STREQUAL "")
    set(_name "${CMAKE_MATCH_1}")
  endif()
  set(_mail "${CMAKE_MATCH_2}")
endif()
if(_name STREQUAL "" OR NOT _mail MATCHES "^[^ <>@]+@[^ <>@]+\\.[^ <>@]+$")
  message(FATAL_ERROR
    "A Debian package names its maintainer: set DEBFULLNAME to your name and "
    "DEBEMAIL to your e-mail address, then run cpack again.")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${_name} <${_mail}>")

# The changelog, with its one entry signed by the packager.
file(READ "${CPACK_PENDULIX_CHANGELOG_TEMPLATE}" _changelog)
string(REPLACE "@PENDULIX_PACKAGER@" "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" _changelog "${_changelog}")
file(MAKE_DIRECTORY "${CPACK_PENDULIX_CHANGELOG_DIR}")
file(WRITE "${CPACK_PENDULIX_CHANGELOG_DIR}/changelog" "${_changelog}")
execute_process(COMMAND gzip -9nf "${CPACK_PENDULIX_CHANGELOG_DIR}/changelog" RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
