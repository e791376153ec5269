# The API reference: `cmake --build <build> --target docs` runs Doxygen on docs/Doxyfile into
# <build>/docs (html/ for readers, xml/ for the completeness check). With ZYM_BUILD_DOCS the
# default target builds it too and installation requires it; otherwise it is installed when
# it was built. Doxygen and Python are optional: without them there is no docs target.
option(ZYM_BUILD_DOCS "Build the API reference with the default target (needs Doxygen)" OFF)

find_package(Doxygen QUIET)
find_package(Python3 QUIET COMPONENTS Interpreter)
if(NOT DOXYGEN_FOUND OR NOT Python3_Interpreter_FOUND)
  if(ZYM_BUILD_DOCS)
    message(FATAL_ERROR "ZYM_BUILD_DOCS needs Doxygen and Python 3")
  endif()
  message(STATUS "docs: no target, Doxygen or Python 3 is missing")
  return()
endif()

set(ZYM_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
file(GLOB ZYM_DOCS_INPUTS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/ZYMTarnelIfc/interfaces/*.h
  ${PROJECT_SOURCE_DIR}/platform/ZYMOmRuntime/include/*.h
  ${PROJECT_SOURCE_DIR}/platform/ZYMTextBase/include/*.h
  ${PROJECT_SOURCE_DIR}/docs/*.md)
# Doxygen reads paths relative to the source root; the output folder comes from the
# environment. Any warning fails the run (WARN_AS_ERROR in the Doxyfile).
add_custom_command(OUTPUT ${ZYM_DOCS_DIR}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZYM_DOCS_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZYM_DOCS_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ZYM_DOCS_OUT=${ZYM_DOCS_DIR}
          ${DOXYGEN_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/tidy-macro-values.py
          ${ZYM_DOCS_DIR}/html
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/tidy-inherited-members.py
          ${ZYM_DOCS_DIR}/html
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/Doxyfile ${PROJECT_SOURCE_DIR}/docs/tidy-macro-values.py
          ${PROJECT_SOURCE_DIR}/docs/tidy-inherited-members.py
          ${ZYM_DOCS_INPUTS}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference in ${ZYM_DOCS_DIR}/html"
  VERBATIM)
if(ZYM_BUILD_DOCS)
  add_custom_target(docs ALL DEPENDS ${ZYM_DOCS_DIR}/html/index.html)
  set(_zym_docs_optional)
else()
  add_custom_target(docs DEPENDS ${ZYM_DOCS_DIR}/html/index.html)
  set(_zym_docs_optional OPTIONAL)
endif()

# Beside the development package's copyright file when the Debian packages are set up.
if(ZYM_DEB_DEVELOPMENT)
  set(_zym_docs_destination ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZYM_DEB_DEVELOPMENT}/html)
else()
  set(_zym_docs_destination ${CMAKE_INSTALL_DOCDIR}/html)
endif()
install(DIRECTORY ${ZYM_DOCS_DIR}/html/
  DESTINATION ${_zym_docs_destination} COMPONENT development ${_zym_docs_optional})
