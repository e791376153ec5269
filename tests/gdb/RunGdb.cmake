# Runs gdb in batch mode on the subject with the printers loaded and checks what it prints,
# the standard library's printers included (a recipe that replaces gdb's default safe path
# loses them).
#   -DGDB=<gdb or empty> -DSUBJECT=<program> -DCOMMANDS=<script>, and either
#   -DPRINTERS=<zym_printers.py> to source the module once the program is loaded, or
#   -DINSTALLED=<prefix> -DLIBDIR=<libdir> -DLAYOUT=<layout>, the printers coming from the
#   tree under <prefix> the way docs/debugging.md tells for that layout:
#     tree     `cmake --install`: add the tree's auto-load directory and safe path
#     archive  the .tar.gz unpacked: the script beside the library, add its safe path
#     root     a .deb extracted (dpkg-deb -x) into <root>, <prefix> = <root>/usr: source the
#              module before the program starts
#     system   the same extracted files as a system install: gdb finds the script through a
#              scripts directory that mirrors the library's real path onto the package's
#              share/gdb/auto-load/usr/<libdir>, as /usr/share/gdb/auto-load does for /usr
# ctest reports the test as skipped when it prints "pretty-printer test skipped"; with
# -DREQUIRED=ON a missing gdb or a forbidden ptrace fails it instead.
function(zym_gdb_skip why)
  if(REQUIRED)
    message(FATAL_ERROR "${why}")
  endif()
  message("${why}: pretty-printer test skipped")
endfunction()

if(NOT GDB)
  zym_gdb_skip("gdb is not installed")
  return()
endif()

if(INSTALLED)
  # Only this tree's scripts and debug information, the rest of gdb's defaults kept.
  set(_load -iex "set debug-file-directory ${INSTALLED}/lib/debug")
  if(LAYOUT STREQUAL "tree")
    list(APPEND _load -iex "add-auto-load-safe-path ${INSTALLED}"
         -iex "add-auto-load-scripts-directory ${INSTALLED}/share/gdb/auto-load")
  elseif(LAYOUT STREQUAL "archive")
    list(APPEND _load -iex "add-auto-load-safe-path ${INSTALLED}")
  elseif(LAYOUT STREQUAL "root")
    list(APPEND _load -iex "source ${INSTALLED}/share/ZYMTarnelIfc/gdb/zym_printers.py")
  elseif(LAYOUT STREQUAL "system")
    file(REAL_PATH "${INSTALLED}/${LIBDIR}" _libdir)
    get_filename_component(_subject_dir "${SUBJECT}" DIRECTORY)
    set(_mirror "${_subject_dir}/gdb-system-mirror")
    file(REMOVE_RECURSE "${_mirror}")
    get_filename_component(_parent "${_mirror}${_libdir}" DIRECTORY)
    file(MAKE_DIRECTORY "${_parent}")
    file(CREATE_LINK "${INSTALLED}/share/gdb/auto-load/usr/${LIBDIR}" "${_mirror}${_libdir}"
         SYMBOLIC)
    list(APPEND _load -iex "add-auto-load-safe-path ${INSTALLED}"
         -iex "add-auto-load-safe-path ${_mirror}" -iex "add-auto-load-scripts-directory ${_mirror}")
  else()
    message(FATAL_ERROR "unknown LAYOUT '${LAYOUT}'")
  endif()
else()
  set(_load -ex "source ${PRINTERS}")
endif()
execute_process(
  COMMAND ${GDB} -nx -batch ${_load} -x ${COMMANDS} ${SUBJECT}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
if(_all MATCHES "ptrace: Operation not permitted")
  zym_gdb_skip("gdb cannot trace processes here")
  return()
endif()

# What each print must show; one line per variable, "@name: " marks where it starts.
set(_expected
  "@held: ?\\$[0-9]+ = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {<ZYMIMmiMechanicalFeature> = {[^\n]*_Id = 7}}"
  "@empty: ?\\$[0-9]+ = null\n"
  "@emptyList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 0, capacity 1, small buffer\n"
  "@smallList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 1, capacity 1, small buffer = {\\[1\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {[^\n]*_Id = 7}}}\n"
  "@blockList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 3, capacity 4, block = {\\[1\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {[^\n]*_Id = 7}}, \\[2\\] = null, \\[3\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {[^\n]*_Id = 8}}}\n"
  # The xmethods: 1-based positions, the size, and an error outside 1..Size().
  "@smallFirst: ?\\$[0-9]+ = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {[^\n]*_Id = 7}}\n"
  "@blockNull: ?\\$[0-9]+ = null\n"
  "@blockLast: ?\\$[0-9]+ = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {[^\n]*_Id = 8}}\n"
  "@blockSize: ?\\$[0-9]+ = 3\n"
  "@emptySize: ?\\$[0-9]+ = 0\n"
  # gdb reports an xmethod's error on stderr, apart from the failed command on stdout.
  "@error blockList\\[0\\]: " "GdbError'>: position 0 is outside 1\\.\\.3\n"
  "@error blockList\\[4\\]: " "GdbError'>: position 4 is outside 1\\.\\.3\n"
  "@error emptyList\\[1\\]: " "GdbError'>: position 1 is outside 1\\.\\.0\n"
  # The standard library's printers still load beside these.
  "@text: ?\\$[0-9]+ = \"washer\"\n"
  "@sizes: ?\\$[0-9]+ = std::vector of length 3, capacity 3 = {3, 5, 8}\n"
  # Inside a comparison: the list that QuickSort has marked.
  "@sorting: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 3, capacity 4, block, being sorted"
  "exited normally")
set(_failed FALSE)
foreach(_pattern IN LISTS _expected)
  if(NOT _all MATCHES "${_pattern}")
    message("missing: ${_pattern}")
    set(_failed TRUE)
  endif()
endforeach()
if(_all MATCHES "auto-loading has been declined")
  message("a script was declined by the safe path")
  set(_failed TRUE)
endif()
if(_failed)
  message(FATAL_ERROR "gdb printed:\n${_all}")
endif()
