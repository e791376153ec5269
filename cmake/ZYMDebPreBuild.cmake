# Run by cpack before it makes the Debian packages (CPACK_PRE_BUILD_SCRIPTS, DEB only): the
# libraries are installed in the system's library directory, where the loader finds them and
# each other, so they carry no RUNPATH (the installed tree and the .tar.gz keep $ORIGIN, which
# lets a program that finds one library by its own rpath find the two it depends on).
file(GLOB_RECURSE libraries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so.*")
set(changed 0)
foreach(library IN LISTS libraries)
  if(NOT IS_SYMLINK "${library}")
    file(RPATH_REMOVE FILE "${library}")
    math(EXPR changed "${changed} + 1")
  endif()
endforeach()
message(STATUS "no RUNPATH in ${changed} libraries under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
