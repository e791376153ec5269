# Debian packages from the two install components (Debian Policy, chapter 8):
#   libzymtarnelifc1          the three shared libraries and their SONAME links (runtime)
#   libzymtarnelifc-dev       headers, .so links, CMake package, .pc file, gdb printers and the
#                             API reference (development); depends on the exact runtime version
#   <package>-dbgsym (.ddeb)  the debug information stripped from the libraries, found by
#                             build-id under /usr/lib/debug
# One runtime package holds all three libraries: they take one SOVERSION, the project's major
# version (zym_add_shared_library), so their SONAMEs always change together, which is when the
# Policy allows several libraries in one package. The stand-ins are loaded only with this library.
# Included by ZYMInstall before CPack; needs ZYM_PACKAGE_MAINTAINER and ZYM_LICENSE_FILE (LICENSE).

set(ZYM_DEB_RUNTIME libzymtarnelifc${PROJECT_VERSION_MAJOR})
set(ZYM_DEB_DEVELOPMENT libzymtarnelifc-dev)
set(ZYM_DEB_REVISION 1)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZYM_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZYM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE zymtarnelifc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZYM_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ZYM_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The synopsis is each description's first line (see ZYMCPackOptions.cmake).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "interface library of the mechanical-modelling application
libZYMTarnelIfc publishes the interfaces through which the modules of a
component-based mechanical-modelling application talk to one another: the
mechanical-feature interface and its smart pointer, the feature list, the
view services and the part and body requests, with their identifiers and
string keys.
.
This package holds the shared libraries: libZYMTarnelIfc and the two host
libraries it is built on, the object-model runtime (libZYMOmRuntime) and the
string library (libZYMTextBase).")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "interface library of the mechanical-modelling application - development files
libZYMTarnelIfc publishes the interfaces through which the modules of a
component-based mechanical-modelling application talk to one another.
.
This package holds what a module is built with: the headers, the linker
links, the CMake package (find_package(ZYMTarnelIfc CONFIG)), the pkg-config
file, the API reference, and gdb pretty-printers and xmethods that gdb loads
by itself with the library.")

# Dependencies of the libraries from dpkg-shlibdeps; a shlibs file for packages built on them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig through this trigger (ZYMDebPostBuild.cmake drops CPack's ldconfig scripts).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped libraries; ZYMDebPostBuild.cmake puts their debug information, taken from the
# build tree, into libzymtarnelifc1-dbgsym (CPack's own -dbgsym packages of this CMake version
# list absolute paths in md5sums and lack the documentation directory). The package build
# therefore compiles with -g.
set(CPACK_STRIP_FILES ON)
set(CPACK_ZYM_BUILD_LIBDIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_ZYM_RUNTIME_PACKAGE ${ZYM_DEB_RUNTIME})
set(CPACK_ZYM_DEVELOPMENT_PACKAGE ${ZYM_DEB_DEVELOPMENT})
set(CPACK_ZYM_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_ZYM_READELF ${CMAKE_READELF})

# The reference's front page in the build tree (cmake/ZYMDocs.cmake), checked before packing.
set(CPACK_ZYM_REFERENCE ${PROJECT_BINARY_DIR}/docs/html/index.html)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/ZYMCPackOptions.cmake)

# Each package's /usr/share/doc/<package>: the DEP-5 copyright file and the changelog,
# compressed as Debian does (gzip -9n: no name, no time stamp). Installed for the .tar.gz too.
set(ZYM_DEB_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in)
file(STRINGS ${ZYM_DEB_CHANGELOG} ZYM_DEB_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZYM_DEB_CHANGELOG_TOP MATCHES "\\(${PROJECT_VERSION}-${ZYM_DEB_REVISION}\\)")
  message(FATAL_ERROR "cmake/debian/changelog.in starts with '${ZYM_DEB_CHANGELOG_TOP}', "
                      "not with version ${PROJECT_VERSION}-${ZYM_DEB_REVISION}")
endif()
find_program(ZYM_GZIP gzip)
if(NOT ZYM_GZIP)
  message(STATUS "gzip not found: the Debian packages have no changelog")
endif()
set(ZYM_DEB_DOC ${PROJECT_BINARY_DIR}/debian)
# The licence paragraph is LICENSE's permission notice, as the copyright format indents it.
file(READ ${ZYM_LICENSE_FILE} ZYM_DEB_LICENSE_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZYM_LICENSE_FILE}
                                                              ${ZYM_DEB_CHANGELOG})
string(REGEX REPLACE "^.*\nPermission" "Permission" ZYM_DEB_LICENSE_TEXT "${ZYM_DEB_LICENSE_TEXT}")
string(STRIP "${ZYM_DEB_LICENSE_TEXT}" ZYM_DEB_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" ZYM_DEB_LICENSE_TEXT "${ZYM_DEB_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ZYM_DEB_LICENSE_TEXT " ${ZYM_DEB_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${ZYM_DEB_DOC}/copyright @ONLY)
configure_file(${ZYM_DEB_CHANGELOG} ${ZYM_DEB_DOC}/changelog.Debian
  @ONLY)
set(ZYM_DEB_DOC_FILES ${ZYM_DEB_DOC}/copyright)
if(ZYM_GZIP)
  execute_process(COMMAND ${ZYM_GZIP} -9nf ${ZYM_DEB_DOC}/changelog.Debian
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND ZYM_DEB_DOC_FILES ${ZYM_DEB_DOC}/changelog.Debian.gz)
endif()
foreach(component IN ITEMS runtime development)
  string(TOUPPER ${component} upper)
  install(FILES ${ZYM_DEB_DOC_FILES}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()
