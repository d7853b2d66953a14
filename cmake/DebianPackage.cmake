# Read by cpack when it makes the Debian package (CPACK_PROJECT_CONFIG_FILE,
# set in cmake/Install.cmake), on the machine that makes it; the packages
# named are those installed there.
#
# - Libraries the tool opens at run time (CPACK_IMGFILL_RUNTIME_LIBRARIES:
#   the SONAME links) are no NEEDED entries, so dpkg-shlibdeps cannot see
#   them: each becomes a dependency on the package that owns it, with the
#   version its shlibs file asks for, as dpkg-shlibdeps names a linked one.
# - Archives linked into the tool (CPACK_IMGFILL_STATIC_ARCHIVES) embed
#   other packages' code, whose fixes reach the tool only by a rebuild:
#   their source packages and versions go into the field Static-Built-Using,
#   which cmake/DebianStaticBuiltUsing.cmake adds once the package is made.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The package that holds FILE, as "name" without its architecture. dpkg
# records some files under /lib and others under /usr/lib, which are one
# folder where /usr is merged: both spellings are asked.
function(imgfill_owning_package file out)
  set(spellings "${file}")
  if(file MATCHES "^/usr(/.*)$")
    list(APPEND spellings "${CMAKE_MATCH_1}")
  else()
    list(APPEND spellings "/usr${file}")
  endif()
  foreach(spelling IN LISTS spellings)
    execute_process(COMMAND dpkg-query -S "${spelling}"
                    OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET)
    # "libwebp7:amd64: /usr/lib/x86_64-linux-gnu/libwebp.so.7", after any
    # "diversion by ..." lines.
    string(REGEX REPLACE "diversion [^\n]*\n" "" found "${found}")
    if(status EQUAL 0 AND found MATCHES "^([^:, \n]+)")
      set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no installed package holds ${file} (dpkg-query -S)")
endfunction()

# The dependency that the shlibs file of PACKAGE gives for the library
# SONAME ("libwebp7 (>= 1.2.4)"), or the package alone when it has none.
function(imgfill_shlibs_dependency package soname out)
  set(${out} "${package}" PARENT_SCOPE)
  # libwebp.so.7 is "libwebp 7" in a shlibs file, libfoo-1.2.so "libfoo-1.2".
  if(soname MATCHES "^(.+)\\.so\\.(.+)$")
    set(entry "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  elseif(soname MATCHES "^(.+)-([0-9.]+)\\.so$")
    set(entry "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  else()
    return()
  endif()
  execute_process(COMMAND dpkg-query --control-show "${package}" shlibs
                  OUTPUT_VARIABLE shlibs RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(WARNING "${package} has no shlibs file: ${soname} is depended on without a version")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${shlibs}")
  foreach(line IN LISTS lines)
    string(FIND "${line}" "${entry}" at)
    if(at EQUAL 0)
      string(LENGTH "${entry}" length)
      string(SUBSTRING "${line}" ${length} -1 dependency)
      string(STRIP "${dependency}" dependency)
      set(${out} "${dependency}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(imgfillDepends "")
foreach(library IN LISTS CPACK_IMGFILL_RUNTIME_LIBRARIES)
  imgfill_owning_package("${library}" package)
  get_filename_component(soname "${library}" NAME)
  imgfill_shlibs_dependency("${package}" "${soname}" dependency)
  list(APPEND imgfillDepends "${dependency}")
endforeach()
list(REMOVE_DUPLICATES imgfillDepends)
list(JOIN imgfillDepends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(imgfillSources "")
foreach(archive IN LISTS CPACK_IMGFILL_STATIC_ARCHIVES)
  imgfill_owning_package("${archive}" package)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" "${package}"
                  OUTPUT_VARIABLE source RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR source STREQUAL "")
    message(FATAL_ERROR "no source package known for ${package}")
  endif()
  list(APPEND imgfillSources "${source}")
endforeach()
list(REMOVE_DUPLICATES imgfillSources)
list(JOIN imgfillSources ", " CPACK_IMGFILL_STATIC_BUILT_USING)
