# Cross-compiles for 64-bit ARM Linux with Debian's GNU toolchain and runs the results under
# user-mode QEMU, which loads the target's libraries from the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZYM_AARCH64_TRIPLE aarch64-linux-gnu)
set(ZYM_AARCH64_SYSROOT /usr/${ZYM_AARCH64_TRIPLE})
set(CMAKE_C_COMPILER ${ZYM_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZYM_AARCH64_TRIPLE}-g++)

# Headers and libraries from the target tree only; programs (readelf, qemu) from the build host.
set(CMAKE_FIND_ROOT_PATH ${ZYM_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZYM_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(ZYM_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZYM_QEMU_AARCH64} -L ${ZYM_AARCH64_SYSROOT})
endif()

# GoogleTest has no aarch64 package on the build machine: it is compiled from source.
set(CMAKE_PROJECT_TOP_LEVEL_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/cross-gtest.cmake)
