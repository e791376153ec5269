# Read by cpack for each generator.

# The development files promise the API reference: no package is made without it.
if(NOT EXISTS "${CPACK_ZYM_REFERENCE}")
  message(FATAL_ERROR "The API reference ${CPACK_ZYM_REFERENCE} has not been built, and the "
                      "development package must hold it: build the `docs` target first, or "
                      "make the packages with `cmake --workflow --preset package`.")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Each component's description begins with its own synopsis: CPack must not put the
  # project's summary in front of it.
  set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZYMDebPreBuild.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZYMDebPostBuild.cmake)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # The archive unpacks anywhere, so no absolute auto-load path fits it: its gdb script sits
  # beside the library instead, where gdb also looks.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZYMArchiveGdbScript.cmake)
endif()
