# The compiler and linker flags of a Debian package build, as dpkg-buildflags
# gives them with every hardening feature on (stack protector, fortified
# functions, read-only relocations bound at start, control-flow protection),
# for the build that is packaged.  Flags given in the environment
# (DEB_BUILD_MAINT_OPTIONS, DEB_CXXFLAGS_APPEND, ...) are honoured as
# dpkg-buildflags honours them.
option(TKZ_DPKG_BUILDFLAGS "Compile and link with the flags of dpkg-buildflags, as for the Debian package" OFF)
if(TKZ_DPKG_BUILDFLAGS)
  if(TKZ_SANITIZE OR TKZ_FUZZ)
    message(FATAL_ERROR "TKZ_DPKG_BUILDFLAGS is for the packaged build, not with TKZ_SANITIZE or TKZ_FUZZ")
  endif()
  find_program(TKZ_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags REQUIRED)
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(maint_options STREQUAL "")
    set(maint_options "hardening=+all")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run from the source directory, so that the file prefix map it gives
    # takes the source's path out of the debugging information.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
                            ${TKZ_DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE tkz_${kind}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${tkz_CPPFLAGS} ${tkz_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${tkz_LDFLAGS}")
  message(STATUS "dpkg-buildflags: ${tkz_CPPFLAGS} ${tkz_CXXFLAGS} | ${tkz_LDFLAGS}")
endif()
