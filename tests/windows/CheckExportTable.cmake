# Compares the names in a DLL's export table (objdump -p) with a committed list, one name a
# line, sorted. With -DUPDATE=ON it rewrites the list instead.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed: ${status}")
endif()

# The name table follows the line "[Ordinal/Name Pointer] Table"; each row reads
# "[  n] name".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 dump)
string(FIND "${dump}" "\n\n" end)
string(SUBSTRING "${dump}" 0 ${end} dump)
# Brackets and semicolons would break CMake's lists; names contain neither.
string(REGEX REPLACE "[][;]" " " dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
list(REMOVE_AT lines 0)
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([0-9]+) +([^ ]+)$")
    list(APPEND names "${CMAKE_MATCH_2}")
  elseif(NOT line STREQUAL "")
    break()
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "no exported names found in ${LIBRARY}")
endif()
list(SORT names)
list(JOIN names "\n" actual)
set(actual "${actual}\n")

if(UPDATE)
  file(WRITE ${EXPECTED} "${actual}")
  return()
endif()

file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  string(REPLACE "\n" ";" want "${expected}")
  list(REMOVE_ITEM want "")
  set(missing ${want})
  list(REMOVE_ITEM missing ${names})
  set(extra ${names})
  list(REMOVE_ITEM extra ${want})
  message(FATAL_ERROR "export table of ${LIBRARY} differs from ${EXPECTED}\n"
                      "  missing: ${missing}\n  unexpected: ${extra}")
endif()
