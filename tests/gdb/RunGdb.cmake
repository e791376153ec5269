# Runs gdb in batch mode on the subject with the printers loaded and checks what it prints.
#   -DGDB=<gdb or empty> -DSUBJECT=<program> -DCOMMANDS=<script>, and either
#   -DPRINTERS=<zym_printers.py> to source the module, or
#   -DINSTALLED=<prefix> to let gdb auto-load it from an installed tree, as it does from /usr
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
  # Only this tree's scripts, and no separate debug information from the system.
  set(_load -iex "set auto-load safe-path ${INSTALLED}"
            -iex "set auto-load scripts-directory ${INSTALLED}/share/gdb/auto-load"
            -iex "set debug-file-directory ${INSTALLED}/lib/debug")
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
  "exited normally")
set(_failed FALSE)
foreach(_pattern IN LISTS _expected)
  if(NOT _all MATCHES "${_pattern}")
    message("missing: ${_pattern}")
    set(_failed TRUE)
  endif()
endforeach()
if(_failed)
  message(FATAL_ERROR "gdb printed:\n${_all}")
endif()
