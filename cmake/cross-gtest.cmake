# Answers find_package(GTest) in the cross builds (MinGW-w64, aarch64) by compiling GoogleTest
# from source (Debian's libgtest-dev ships the sources), since no target build of it is installed.
set(ZYM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

macro(zym_cross_gtest_provider method package)
  if("${package}" STREQUAL "GTest" AND NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZYM_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
    set(GTest_FOUND TRUE)
  elseif("${package}" STREQUAL "GTest")
    set(GTest_FOUND TRUE)
  endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER zym_cross_gtest_provider SUPPORTED_METHODS FIND_PACKAGE)
