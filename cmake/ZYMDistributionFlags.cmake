# With ZYM_DISTRIBUTION_FLAGS, the whole build takes the compiler and linker flags that the
# distribution builds its own packages with, as dpkg-buildflags gives them with every hardening
# feature on: stack protector, fortified libc calls (_FORTIFY_SOURCE), full RELRO and immediate
# binding. The build type's own optimisation level comes after them and wins.
option(ZYM_DISTRIBUTION_FLAGS "Build with the distribution's hardening flags (dpkg-buildflags)" OFF)
if(NOT ZYM_DISTRIBUTION_FLAGS)
  return()
endif()

find_program(ZYM_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZYM_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ZYM_DISTRIBUTION_FLAGS needs dpkg-buildflags (package dpkg-dev)")
endif()

# Run from the source root so that the prefix map it adds makes the sources' paths relative.
function(zym_distribution_flags kind result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
            ${ZYM_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

zym_distribution_flags(CPPFLAGS ZYM_DEB_CPPFLAGS)
zym_distribution_flags(CXXFLAGS ZYM_DEB_CXXFLAGS)
zym_distribution_flags(LDFLAGS ZYM_DEB_LDFLAGS)
string(APPEND CMAKE_CXX_FLAGS " ${ZYM_DEB_CPPFLAGS} ${ZYM_DEB_CXXFLAGS}")
foreach(kind IN ITEMS EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${ZYM_DEB_LDFLAGS}")
endforeach()
message(STATUS "Distribution flags: ${ZYM_DEB_CPPFLAGS} ${ZYM_DEB_CXXFLAGS} ${ZYM_DEB_LDFLAGS}")
