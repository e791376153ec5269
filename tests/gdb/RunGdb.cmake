# Runs gdb in batch mode on the subject with the printers loaded and checks what it prints.
#   -DGDB=<gdb or empty> -DSUBJECT=<program> -DPRINTERS=<zym_printers.py> -DCOMMANDS=<script>
# ctest reports the test as skipped when it prints "pretty-printer test skipped".
if(NOT GDB)
  message("gdb is not installed: pretty-printer test skipped")
  return()
endif()

execute_process(
  COMMAND ${GDB} -nx -batch -ex "source ${PRINTERS}" -x ${COMMANDS} ${SUBJECT}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
if(_all MATCHES "ptrace: Operation not permitted")
  message("gdb cannot trace processes here: pretty-printer test skipped")
  return()
endif()

# What each print must show; one line per variable, "@name: " marks where it starts.
set(_expected
  "@held: ?\\$[0-9]+ = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {<ZYMIMmiMechanicalFeature> = {[^\n]*_Id = 7}}"
  "@empty: ?\\$[0-9]+ = null\n"
  "@emptyList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 0, capacity 1, small buffer\n"
  "@smallList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 1, capacity 1, small buffer = {\\[1\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {object = {[^\n]*_Id = 7}}}\n"
  "@blockList: ?\\$[0-9]+ = ZYMListValZYMIMmiMechanicalFeature_var of size 3, capacity 4, block = {\\[1\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {[^\n]*_Id = 7}}, \\[2\\] = null, \\[3\\] = 0x[0-9a-f]+ -> [^\n]*Hole = {[^\n]*_Id = 8}}}\n"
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
