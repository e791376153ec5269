# Cross-compiles for 64-bit Windows with the MinGW-w64 toolchain (POSIX thread model) and runs
# the results under Wine. The libraries become DLLs with import libraries; tests become .exe's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZYM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZYM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZYM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZYM_MINGW_TRIPLE}-windres)

# Headers and libraries from the target tree only; programs (objdump, wine) from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZYM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit loader outside PATH unless the wrapper package is present.
find_program(ZYM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZYM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZYM_WINE})
endif()

# GoogleTest has no prebuilt MinGW package: the build compiles it from the distribution's
# sources when a test suite asks for it.
set(CMAKE_PROJECT_TOP_LEVEL_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/cross-gtest.cmake)
