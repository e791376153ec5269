# Shared settings for every target of the project.

# Warnings for one target; errors too when ZYM_WARNINGS_AS_ERRORS is on.
function(zym_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ZYM_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A shared library of the family: hidden symbols, one export macro switched on by
# <NAME>_BUILD while the library itself compiles, versioned SONAME, relro + now.
function(zym_add_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORT_DEFINE" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(ZYM::${name} ALIAS ${name})
  target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  zym_set_warnings(${name})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE LINKER:-z,relro LINKER:-z,now)
    # Sanitizer runtimes live in the executables, so a sanitized library has undefined symbols.
    if(NOT ZYM_SANITIZER)
      target_link_options(${name} PRIVATE LINKER:--no-undefined)
    endif()
  endif()
endfunction()

# Sanitizers for the whole build: ZYM_SANITIZER is a list such as "address;undefined".
set(ZYM_SANITIZER "" CACHE STRING "Sanitizers to build with (address, undefined, thread)")
if(ZYM_SANITIZER)
  include(ZYMSanitizers)
endif()
