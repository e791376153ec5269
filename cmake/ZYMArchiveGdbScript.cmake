# Run by cpack before it archives the staged tree (CPACK_PRE_BUILD_SCRIPTS, TGZ only): moves
# the gdb auto-load script from share/gdb/auto-load/<staging path>/<libdir>/ to <libdir>/,
# beside the library it belongs to, and drops the staging path.
set(tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(mirror "${tree}/share/gdb/auto-load${tree}")
file(GLOB_RECURSE scripts LIST_DIRECTORIES false RELATIVE "${mirror}" "${mirror}/*-gdb.py")
if(NOT scripts)
  message(FATAL_ERROR "no gdb auto-load script under ${mirror}")
endif()
foreach(script IN LISTS scripts)
  file(RENAME "${mirror}/${script}" "${tree}/${script}")
endforeach()
file(REMOVE_RECURSE "${tree}/share/gdb")
