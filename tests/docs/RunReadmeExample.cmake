# Builds the README's "Use it in your module" example as a module developer would: the
# README's CMake block and C++ block make a project against the installed package, which
# calls it from tests/docs/readme-driver.cpp.
#   -DBUILD=<build tree to install> -DWORK=<scratch dir> -DREADME=<README.md>
#   -DEXTRACT=<extract-code-blocks.py> -DPYTHON=<python3> -DDRIVER=<readme-driver.cpp>
#   -DCXX=<compiler> -DGENERATOR=<generator> -DEXPECTED=<the lines it must print, as a list>
#   [-DTOOLCHAIN=<toolchain file of a cross build>] [-DLAUNCHER=<emulator command line>]
separate_arguments(_launcher UNIX_COMMAND "${LAUNCHER}")
set(_toolchain)
if(TOOLCHAIN)
  set(_toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
file(REMOVE_RECURSE "${WORK}")
set(_prefix "${WORK}/prefix")
set(_project "${WORK}/project")
file(MAKE_DIRECTORY "${_project}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _err)
  if(NOT _result STREQUAL "0")
    message(FATAL_ERROR "failed (${_result}): ${ARGN}\n${_out}\n${_err}")
  endif()
  set(_out "${_out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${_prefix}")
run(${PYTHON} "${EXTRACT}" "${README}" cmake "${WORK}/block.cmake")
run(${PYTHON} "${EXTRACT}" "${README}" cpp "${_project}/my_module.cpp")
file(READ "${WORK}/block.cmake" _block)
file(COPY "${DRIVER}" DESTINATION "${_project}")
file(WRITE "${_project}/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.25)\n"
  "project(ReadmeExample LANGUAGES CXX)\n"
  "set(CMAKE_CXX_STANDARD 17)\n"
  "${_block}"
  "add_executable(readme-driver readme-driver.cpp)\n"
  "target_link_libraries(readme-driver PRIVATE my_module ZYM::ZYMTarnelIfc)\n")

if(TOOLCHAIN)
  # A cross toolchain searches packages inside its sysroot only: name the package's folder.
  file(GLOB_RECURSE _config "${_prefix}/*/ZYMTarnelIfcConfig.cmake")
  get_filename_component(_config_dir "${_config}" DIRECTORY)
  list(APPEND _toolchain "-DZYMTarnelIfc_DIR=${_config_dir}")
endif()
run(${CMAKE_COMMAND} -S "${_project}" -B "${WORK}/build" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=${_prefix}"
    ${_toolchain})
run(${CMAKE_COMMAND} --build "${WORK}/build")
run(${_launcher} "${WORK}/build/readme-driver")
string(REPLACE ";" "\n" _expected "${EXPECTED}")
if(NOT _out STREQUAL "${_expected}\n")
  message(FATAL_ERROR "the README's example printed\n${_out}\ninstead of what the README says:\n"
                      "${_expected}")
endif()
message(STATUS "the README's example printed what the README says:\n${_out}")
