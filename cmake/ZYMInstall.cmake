# Installation and packages: headers, the three libraries, a CMake package
# (find_package(ZYMTarnelIfc CONFIG) -> ZYM::ZYMTarnelIfc, ZYM::ZYMOmRuntime, ZYM::ZYMTextBase),
# a pkg-config file, the debugger printers, and CPack's .tar.gz and Debian packages.
#
# Two install components: runtime (the shared libraries and their SONAME links) and development
# (headers, .so links, CMake package, .pc file, gdb printers, API reference).

# Debian-style systems keep libraries in the multiarch directory, whatever the prefix.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE
   AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
      CACHE PATH "Object code libraries (LIBDIR)")
endif()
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

set(ZYM_GDB_MODULE_DIR ${CMAKE_INSTALL_DATADIR}/ZYMTarnelIfc/gdb)
install(FILES ${PROJECT_SOURCE_DIR}/tools/gdb/zym_printers.py
  DESTINATION ${ZYM_GDB_MODULE_DIR} COMPONENT development)
# gdb's auto-load directory mirrors the library's absolute path, known only when installing
# (the escaped prefix is expanded then). The script finds the module relative to the library.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  file(RELATIVE_PATH ZYM_GDB_MODULE_FROM_LIBDIR
    /prefix/${CMAKE_INSTALL_LIBDIR} /prefix/${ZYM_GDB_MODULE_DIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zym-gdb-autoload.py.in
    ${PROJECT_BINARY_DIR}/zym-gdb-autoload.py @ONLY)
  get_target_property(ZYM_LIBRARY_VERSION ZYMTarnelIfc VERSION)
  install(FILES ${PROJECT_BINARY_DIR}/zym-gdb-autoload.py
    DESTINATION "${CMAKE_INSTALL_DATADIR}/gdb/auto-load\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}"
    RENAME "${CMAKE_SHARED_LIBRARY_PREFIX}ZYMTarnelIfc${CMAKE_SHARED_LIBRARY_SUFFIX}.${ZYM_LIBRARY_VERSION}-gdb.py"
    COMPONENT development)
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return() # packaging is the top-level project's business
endif()

# The address that the packages, their copyright file and changelog name as maintainer.
set(ZYM_PACKAGE_MAINTAINER "ZYMTarnelIfc developers <developers@zymtarnelifc.org>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")
set(ZYM_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_PACKAGE_NAME "zymtarnelifc")
set(CPACK_PACKAGE_VENDOR "ZYMTarnelIfc developers")
set(CPACK_PACKAGE_CONTACT "${ZYM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${ZYM_LICENSE_FILE})
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The .tar.gz is one relocatable tree of both components; the Debian packages split them.
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
include(ZYMDebian)
include(CPack)
