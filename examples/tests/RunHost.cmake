# Runs zym-host on one library and judges the run.
#   -DHOST=<zym-host> -DLIBRARY=<path or "a b" for two arguments>
#   [-DLAUNCHER=<command line that runs a target program, such as an emulator>]
#   either -DEXPECTED=<file>: exit 0, empty standard error, standard output equal to the file
#          once the library path and the addresses are masked;
#          (add -DUPDATE=ON to rewrite the file from this run instead);
#   or     -DEXIT_CODE=<n> -DMESSAGE=<regex>: that exit code and a matching standard error.
separate_arguments(_arguments UNIX_COMMAND "${LIBRARY}")
separate_arguments(_launcher UNIX_COMMAND "${LAUNCHER}")
execute_process(COMMAND ${_launcher} ${HOST} ${_arguments}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)

if(DEFINED EXPECTED)
  if(NOT _result STREQUAL "0" OR NOT _err STREQUAL "")
    message(FATAL_ERROR "zym-host exited with '${_result}'\nstderr:\n${_err}\nstdout:\n${_out}")
  endif()
  string(REPLACE "${LIBRARY}" "<library>" _out "${_out}")
  string(REGEX REPLACE "<0x[0-9a-f]+>" "<address>" _out "${_out}")
  if(UPDATE)
    file(WRITE "${EXPECTED}" "${_out}")
    return()
  endif()
  file(READ "${EXPECTED}" _expected)
  if(NOT _out STREQUAL _expected)
    get_filename_component(_name "${EXPECTED}" NAME)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${_name}.actual" "${_out}")
    execute_process(COMMAND diff -u "${EXPECTED}" "${CMAKE_CURRENT_BINARY_DIR}/${_name}.actual")
    message(FATAL_ERROR "output differs from ${EXPECTED}; actual output in "
                        "${CMAKE_CURRENT_BINARY_DIR}/${_name}.actual")
  endif()
else()
  # A signal shows as text ("Segmentation fault", "Child aborted"), never as the code.
  if(NOT _result STREQUAL "${EXIT_CODE}")
    message(FATAL_ERROR "expected exit code ${EXIT_CODE}, got '${_result}'\nstderr:\n${_err}")
  endif()
  if(NOT "${_err}${_out}" MATCHES "${MESSAGE}")
    message(FATAL_ERROR "no message matching '${MESSAGE}'\nstderr:\n${_err}\nstdout:\n${_out}")
  endif()
endif()
