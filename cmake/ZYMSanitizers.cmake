# Compiles and links everything with the sanitizers named in ZYM_SANITIZER, a list such as
# "address;undefined" (preset asan) or "thread" (preset tsan). Tests that replace malloc test
# ZYM_SANITIZER and stay out of these builds.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "The sanitizer configurations are made for clang; ${CMAKE_CXX_COMPILER_ID} may differ")
endif()
if("thread" IN_LIST ZYM_SANITIZER AND "address" IN_LIST ZYM_SANITIZER)
  message(FATAL_ERROR "The thread and address sanitizers cannot be combined")
endif()

list(JOIN ZYM_SANITIZER "," _zym_sanitizers)
# Every finding ends the process: a report must fail its test, never scroll past.
add_compile_options(-fsanitize=${_zym_sanitizers} -fno-omit-frame-pointer
                    -fno-sanitize-recover=all)
add_link_options(-fsanitize=${_zym_sanitizers})
if("address" IN_LIST ZYM_SANITIZER)
  add_compile_options(-fsanitize-address-use-after-scope)
endif()
