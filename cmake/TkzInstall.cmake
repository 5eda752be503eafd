# Installation (`cmake --install`, any prefix, DESTDIR honoured) and a Debian
# package of the same tree (`cpack -G DEB`).  The programs install
# themselves (tkz_add_program); everything else is here.

set(TKZ_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Directory of the systemd units, below the prefix unless absolute")
set(TKZ_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING
    "Directory of the service user's sysusers.d file, below the prefix unless absolute")
set(TKZ_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Directory of the hardware clock's udev rule, below the prefix unless absolute")
set(TKZ_TMPFILES_DIR "lib/tmpfiles.d" CACHE STRING
    "Directory of the service's state directory's tmpfiles.d file, below the prefix unless absolute")

# Compressed as Debian keeps them, with no name or time stamp inside, so
# that two builds of the same text give the same bytes.
find_program(TKZ_GZIP gzip REQUIRED)
# The file gets its .gz beside it.
function(tkz_gzip source)
  add_custom_command(OUTPUT ${source}.gz COMMAND ${TKZ_GZIP} -9nkf ${source} DEPENDS ${source} VERBATIM)
endfunction()

# Every page in man/, into the section its name ends with, with the version
# filled in.
file(GLOB tkz_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
set(tkz_compressed "")
foreach(page IN LISTS tkz_man_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${name})
  configure_file(${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  tkz_gzip(${PROJECT_BINARY_DIR}/man/${name})
  list(APPEND tkz_compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The package's changelog and copyright (no licence is stated yet: the file
# says so).
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in ${PROJECT_BINARY_DIR}/dist/changelog @ONLY)
tkz_gzip(${PROJECT_BINARY_DIR}/dist/changelog)
list(APPEND tkz_compressed ${PROJECT_BINARY_DIR}/dist/changelog.gz)
add_custom_target(tkz_compressed_docs ALL DEPENDS ${tkz_compressed})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/dist/60-tkz98-modem.rules
              ${PROJECT_SOURCE_DIR}/dist/debian/copyright ${PROJECT_BINARY_DIR}/dist/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --install` lists what it installed in install_manifest.txt; made
# here, by the user who configures, a `sudo cmake --install` rewrites it in
# place and leaves it the user's, so that the next install as the user can
# rewrite it too.
if(NOT EXISTS ${PROJECT_BINARY_DIR}/install_manifest.txt)
  file(TOUCH ${PROJECT_BINARY_DIR}/install_manifest.txt)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/install_service.cmake.in
               ${PROJECT_BINARY_DIR}/install_service.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_service.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tkz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TKZ developers <tkz@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "set the clock by telephone from a time service, through a Hayes modem
tkz98 dials a telephone time service through a Hayes-compatible modem on a
serial port, sets the clock on the service's on-time mark and learns how
fast the clock drifts, so that between calls it can correct the clock
without calling.  Its timers set the clock two minutes after every boot
and once a day.  Also: tkzsetup, which writes the command line into a batch
file, tkzdate, which sets the date, and tkzline, a line simulator that
plays the modem and the service on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries: systemd-sysusers makes the service's user, and
# deb-systemd-invoke (essential: init-system-helpers) stops and restarts the
# timer in the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers | systemd-sysusers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The package installs to /usr, with the settings in /etc: the paths are
# absolute during its install.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The service's settings are the administrator's: an upgrade keeps them.
file(WRITE ${PROJECT_BINARY_DIR}/dist/conffiles "/etc/default/tkz98\n")
# The maintainer scripts: systemd reloaded on install, upgrade and removal;
# the user made on install; the state and the timer's links gone on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/dist/conffiles
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
