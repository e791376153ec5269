# Compiles and links everything with the sanitizers named in ZYM_SANITIZER.
list(JOIN ZYM_SANITIZER "," _zym_sanitizers)
add_compile_options(-fsanitize=${_zym_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=${_zym_sanitizers})
