# Read by cpack for each generator.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each component's description begins with its own synopsis: CPack must not put the
  # project's summary in front of it.
  set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZYMDebPostBuild.cmake)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # The archive unpacks anywhere, so no absolute auto-load path fits it: its gdb script sits
  # beside the library instead, where gdb also looks.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZYMArchiveGdbScript.cmake)
endif()
