# Runs a program that breaks a precondition and compares what it prints on standard error with
# the module guide's text block, and checks that it did not exit normally.
#   -DPROGRAM=<program> -DGUIDE=<writing-a-module.md> -DEXTRACT=<extract-code-blocks.py>
#   -DPYTHON=<python3> -DWORK=<scratch file>
#   [-DLAUNCHER=<command line that runs a target program, such as an emulator>]
separate_arguments(_launcher UNIX_COMMAND "${LAUNCHER}")
execute_process(COMMAND ${PYTHON} ${EXTRACT} ${GUIDE} text ${WORK} RESULT_VARIABLE _extracted)
if(NOT _extracted STREQUAL "0")
  message(FATAL_ERROR "cannot read the text block of ${GUIDE}")
endif()
file(READ "${WORK}" _expected)
execute_process(COMMAND ${_launcher} ${PROGRAM} RESULT_VARIABLE _result OUTPUT_VARIABLE _out
                ERROR_VARIABLE _err)
if(_result STREQUAL "0")
  message(FATAL_ERROR "the broken precondition did not end the process")
endif()
# User-mode qemu reports the target's abort on the same stream; that line is the emulator's.
string(REGEX REPLACE "qemu: uncaught target signal [^\n]*\n" "" _err "${_err}")
if(NOT _err STREQUAL _expected)
  message(FATAL_ERROR "the process printed\n${_err}\nwhere the guide says\n${_expected}")
endif()
message(STATUS "fatal error as the guide shows it (${_result}): ${_err}")
