# Installation and packages: headers, the three libraries, a CMake package
# (find_package(ZYMTarnelIfc CONFIG) -> ZYM::ZYMTarnelIfc, ZYM::ZYMOmRuntime, ZYM::ZYMTextBase),
# a pkg-config file, the debugger pretty-printers, and CPack's .tar.gz and .deb.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZYM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZYMTarnelIfc)
set(ZYM_INSTALLED_LIBRARIES ZYMTarnelIfc ZYMOmRuntime ZYMTextBase)

# The libraries find each other beside themselves, wherever the tree is unpacked.
set_target_properties(${ZYM_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${ZYM_INSTALLED_LIBRARIES}
  EXPORT ZYMTarnelIfcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Header folders match the INSTALL_INTERFACE include directories of the targets.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ZYMTarnelIfc/interfaces/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZYMTarnelIfc COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ZYMOmRuntime/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZYMOmRuntime COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ZYMTextBase/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZYMTextBase COMPONENT development
  FILES_MATCHING PATTERN "*.h")

install(EXPORT ZYMTarnelIfcTargets
  NAMESPACE ZYM::
  FILE ZYMTarnelIfcTargets.cmake
  DESTINATION ${ZYM_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZYMTarnelIfcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZYMTarnelIfcConfig.cmake
  INSTALL_DESTINATION ${ZYM_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZYMTarnelIfcConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZYMTarnelIfcConfig.cmake
              ${PROJECT_BINARY_DIR}/ZYMTarnelIfcConfigVersion.cmake
  DESTINATION ${ZYM_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config paths are relative to the prefix the file is found under, so the tree relocates.
file(RELATIVE_PATH ZYM_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZYM_PC_PREFIX_FROM_PCDIR "${ZYM_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZYMTarnelIfc.pc.in
  ${PROJECT_BINARY_DIR}/ZYMTarnelIfc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ZYMTarnelIfc.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/tools/gdb/zym_printers.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ZYMTarnelIfc/gdb COMPONENT development)

set(CPACK_PACKAGE_NAME "zymtarnelifc")
set(CPACK_PACKAGE_VENDOR "ZYM")
set(CPACK_PACKAGE_CONTACT "ZYM interface library maintainers <zym-maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries resolve each other through $ORIGIN.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/lib)
include(CPack)
