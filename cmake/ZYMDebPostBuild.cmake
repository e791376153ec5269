# Run by cpack after the Debian packages are made (CPACK_POST_BUILD_SCRIPTS, DEB only):
#  - the runtime and development packages are `Multi-Arch: same` (CPack writes no such field):
#    every file that two architectures share is the same in both, the rest sits in the
#    multiarch library directory, so they can be installed side by side;
#  - the runtime package loses the ldconfig maintainer scripts that CPack writes, since its
#    ldconfig trigger does that work;
#  - <runtime>-dbgsym_<version>_<arch>.ddeb is made from the unstripped build-tree libraries:
#    their debug information under /usr/lib/debug/.build-id/<xx>/<rest>.debug, which gdb finds
#    by the build id that the stripped libraries keep.
# Inputs: CPACK_PACKAGE_FILES and the CPACK_ZYM_* variables of ZYMDebian.cmake.

function(zym_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${out}${err}")
  endif()
  set(zym_out "${out}" PARENT_SCOPE)
endfunction()

# The GNU build id of an ELF file, in hexadecimal.
function(zym_build_id file result)
  zym_run(${CPACK_ZYM_READELF} --notes "${file}")
  if(NOT zym_out MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "${file} has no build id")
  endif()
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The package file of `package` among CPACK_PACKAGE_FILES.
function(zym_package_file package result)
  foreach(file IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "^${package}_.*\\.deb$")
      set(${result} "${file}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no ${package} package among ${CPACK_PACKAGE_FILES}")
endfunction()

# zym_repack(<deb> <dir> [<maintainer script>...]): unpacks the package into <dir>, adds the
# Multi-Arch field after Architecture, drops the maintainer scripts named, and packs it again
# in place.
function(zym_repack deb dir)
  zym_run(dpkg-deb -R "${deb}" "${dir}")
  file(READ "${dir}/DEBIAN/control" control)
  string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control
                       "${control}")
  file(WRITE "${dir}/DEBIAN/control" "${control}")
  foreach(script IN LISTS ARGN)
    file(REMOVE "${dir}/DEBIAN/${script}")
  endforeach()
  zym_run(dpkg-deb --root-owner-group -Zxz --build "${dir}" "${deb}")
endfunction()

zym_package_file(${CPACK_ZYM_RUNTIME_PACKAGE} runtime_deb)
zym_package_file(${CPACK_ZYM_DEVELOPMENT_PACKAGE} development_deb)
get_filename_component(out_dir "${runtime_deb}" DIRECTORY)
set(work "${out_dir}/_zym-deb")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# The runtime package without postinst and postrm.
zym_repack("${runtime_deb}" "${work}/runtime" postinst postrm)
zym_repack("${development_deb}" "${work}/development")

# The debug information of each library that the runtime package ships.
file(GLOB libraries LIST_DIRECTORIES false "${work}/runtime/usr/lib/*/*.so.*"
     "${work}/runtime/usr/lib/*.so.*")
set(root "${work}/dbgsym")
set(build_ids "")
foreach(shipped IN LISTS libraries)
  if(IS_SYMLINK "${shipped}")
    continue()
  endif()
  get_filename_component(name "${shipped}" NAME)
  set(built "${CPACK_ZYM_BUILD_LIBDIR}/${name}")
  zym_build_id("${built}" id)
  zym_build_id("${shipped}" shipped_id)
  if(NOT shipped_id STREQUAL id)
    message(FATAL_ERROR "${shipped} in the package is not the build tree's ${built}")
  endif()
  string(SUBSTRING "${id}" 0 2 id_head)
  string(SUBSTRING "${id}" 2 -1 id_rest)
  set(id_dir "${root}/usr/lib/debug/.build-id/${id_head}")
  set(debug "${id_dir}/${id_rest}.debug")
  file(MAKE_DIRECTORY "${id_dir}")
  zym_run(${CPACK_ZYM_OBJCOPY} --only-keep-debug --compress-debug-sections "${built}" "${debug}")
  file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND build_ids ${id})
endforeach()
if(NOT build_ids)
  message(FATAL_ERROR "no library in ${runtime_deb}")
endif()
list(JOIN build_ids " " build_ids)

# Debian's dbgsym packages share the documentation directory of the package they belong to.
set(package "${CPACK_ZYM_RUNTIME_PACKAGE}-dbgsym")
file(MAKE_DIRECTORY "${root}/usr/share/doc")
file(CREATE_LINK "${CPACK_ZYM_RUNTIME_PACKAGE}" "${root}/usr/share/doc/${package}" SYMBOLIC)

zym_run(dpkg-deb -f "${runtime_deb}" Version Architecture Maintainer Source)
string(REGEX MATCH "Version: ([^\n]+)" _ "${zym_out}")
set(version "${CMAKE_MATCH_1}")
string(REGEX MATCH "Architecture: ([^\n]+)" _ "${zym_out}")
set(arch "${CMAKE_MATCH_1}")
string(REGEX MATCH "Maintainer: ([^\n]+)" _ "${zym_out}")
set(maintainer "${CMAKE_MATCH_1}")
string(REGEX MATCH "Source: ([^\n]+)" _ "${zym_out}")
set(source "${CMAKE_MATCH_1}")

file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/lib/*")
set(md5sums "")
set(size 0)
foreach(file IN LISTS debug_files)
  file(MD5 "${root}/${file}" sum)
  string(APPEND md5sums "${sum}  ${file}\n")
  file(SIZE "${root}/${file}" bytes)
  math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
file(WRITE "${root}/DEBIAN/control" "Package: ${package}
Source: ${source}
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Multi-Arch: same
Maintainer: ${maintainer}
Installed-Size: ${size}
Depends: ${CPACK_ZYM_RUNTIME_PACKAGE} (= ${version})
Section: debug
Priority: optional
Description: debug symbols for ${CPACK_ZYM_RUNTIME_PACKAGE}
Build-Ids: ${build_ids}
")
string(REGEX REPLACE "^[0-9]+:" "" file_version "${version}")
zym_run(dpkg-deb --root-owner-group -Zxz --build "${root}"
        "${CPACK_PACKAGE_DIRECTORY}/${package}_${file_version}_${arch}.ddeb")
file(REMOVE_RECURSE "${work}")
