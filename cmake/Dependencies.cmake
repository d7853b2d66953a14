# Every library comes from the distribution's packages (scripts/install-deps);
# for Windows, from the distribution's source packages, built by
# scripts/build-windows-libraries (found through CMake's own searches: there
# is no pkg-config for that target).
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
# Deflate as packages have always been written with it (zip/zip_output.cc).
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
if(WIN32)
  # Header-only libraries, from the distribution's headers alone.
  function(imgfill_header_library target header)
    string(MAKE_C_IDENTIFIER ${header} id)
    find_path(imgfill_${id}_include ${header} REQUIRED)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${imgfill_${id}_include})
  endfunction()
  imgfill_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp)
  imgfill_header_library(tl::expected tl/expected.hpp)
else()
  find_package(nlohmann_json 3 REQUIRED)
  find_package(tl-expected REQUIRED)
endif()
if(WIN32)
  # imgfill_windows_library(NAME HEADER LIBRARY...): an imported target
  # imgfill_windows::NAME of a library built without a CMake package.
  function(imgfill_windows_library name header)
    find_path(imgfill_${name}_include ${header} REQUIRED)
    find_library(imgfill_${name}_library NAMES ${ARGN} REQUIRED)
    add_library(imgfill_windows::${name} UNKNOWN IMPORTED)
    set_target_properties(imgfill_windows::${name} PROPERTIES
      IMPORTED_LOCATION ${imgfill_${name}_library}
      INTERFACE_INCLUDE_DIRECTORIES ${imgfill_${name}_include})
  endfunction()
  # CRC-32 with the processor's carry-less multiply: several times faster than a table.
  imgfill_windows_library(deflate libdeflate.h libdeflate.a)
  find_package(re2 CONFIG REQUIRED)
  add_library(PkgConfig::LIBDEFLATE ALIAS imgfill_windows::deflate)
  add_library(PkgConfig::RE2 ALIAS re2::re2)
else()
  find_package(PkgConfig REQUIRED)
  # CRC-32 with the processor's carry-less multiply: several times faster than a table.
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  # The tests' HTTPS servers.
  find_package(OpenSSL REQUIRED)
endif()

# Start-up: every shared library the loader maps costs page faults for its
# relocations. Each of the small libraries below may instead be linked from
# its archive (never into sanitizer or fuzzing builds, which keep the usual
# form): IMGFILL_STATIC_LIBRARIES lists those that are, out of pugixml, re2,
# deflate, zlib and stdc++ (the C++ runtime, with g++). The default is what
# paired measurements showed to pay (README, Benchmarks): all five. pugixml
# and RE2 shared would bring the C++ runtime back as a shared library;
# libdeflate and zlib linked in take a tenth off `imgfill -h` and 4 to 6 per
# cent off a warm run of a small document (a download still loads the
# shared zlib, through libcurl). The Debian package names what it embeds
# (cmake/Install.cmake).
# imgfill::pugixml, imgfill::re2, imgfill::deflate and imgfill::zlib are what the modules use.
set(IMGFILL_STATIC_LIBRARIES "pugixml;re2;deflate;zlib;stdc++" CACHE STRING
    "Libraries linked from their static archives: any of pugixml, re2, deflate, zlib, stdc++")
set(imgfillStaticLibraries "")
if(NOT IMGFILL_SANITIZE AND NOT IMGFILL_FUZZ AND NOT WIN32)
  set(imgfillStaticLibraries ${IMGFILL_STATIC_LIBRARIES})
endif()
# The archives linked, for the package's Static-Built-Using field.
set(imgfillLinkedArchives "")
function(imgfill_dependency name archive shared)
  add_library(imgfill_dependency_${name} INTERFACE)
  add_library(imgfill::${name} ALIAS imgfill_dependency_${name})
  if(name IN_LIST imgfillStaticLibraries)
    find_library(imgfill_${name}_archive NAMES ${archive})
  endif()
  if(name IN_LIST imgfillStaticLibraries AND imgfill_${name}_archive)
    get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      target_include_directories(imgfill_dependency_${name} SYSTEM INTERFACE ${includes})
    endif()
    target_link_libraries(imgfill_dependency_${name} INTERFACE ${imgfill_${name}_archive} ${ARGN})
    set(imgfillLinkedArchives ${imgfillLinkedArchives} ${imgfill_${name}_archive} PARENT_SCOPE)
  else()
    target_link_libraries(imgfill_dependency_${name} INTERFACE ${shared})
  endif()
endfunction()
imgfill_dependency(pugixml libpugixml.a pugixml::pugixml)
imgfill_dependency(re2 libre2.a PkgConfig::RE2 Threads::Threads)
imgfill_dependency(deflate libdeflate.a PkgConfig::LIBDEFLATE)
imgfill_dependency(zlib libz.a ZLIB::ZLIB)
set(imgfillStaticRuntime OFF)
if("stdc++" IN_LIST imgfillStaticLibraries AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(imgfillStaticRuntime ON)
endif()
if(IMGFILL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(WIN32)
    # The tests make their input packages with an independent ZIP writer.
    find_package(libzip CONFIG REQUIRED)
    add_library(PkgConfig::LIBZIP ALIAS libzip::zip)
  else()
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
endif()

# Libraries opened at run time: the picture libraries for -convert, and
# libcurl on the first download. The code compiles against their headers
# only and opens the libraries when first needed (src/convert, src/net), so
# that runs that need none do not load them: the build records the names
# the loader knows them by.
if(WIN32)
  set(PICTURE_LIBRARIES_INCLUDE_DIRS "")
  foreach(header webp/decode.h webp/demux.h tiffio.h spng.h turbojpeg.h)
    string(MAKE_C_IDENTIFIER ${header} id)
    find_path(imgfill_${id}_include ${header} REQUIRED)
    list(APPEND PICTURE_LIBRARIES_INCLUDE_DIRS ${imgfill_${id}_include})
  endforeach()
  list(REMOVE_DUPLICATES PICTURE_LIBRARIES_INCLUDE_DIRS)
  # On Windows that name is the DLL its import library names.
  find_program(IMGFILL_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
else()
  pkg_check_modules(PICTURE_LIBRARIES REQUIRED libwebp libwebpdemux libtiff-4 spng libturbojpeg)
endif()
# On Linux that name is the library's SONAME (libwebp.so.7), read from the
# file the linker would take (objdump -p: this CMake's file(READ_ELF) reads
# no SONAME). The SONAME link belongs to the library's runtime package; the
# unversioned libwebp.so is only where the -dev package is installed.
# imgfillRuntimeLibraries collects those files for the package's
# dependencies (cmake/Install.cmake).
set(imgfillRuntimeLibraries "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_OBJDUMP)
  find_program(CMAKE_OBJDUMP objdump REQUIRED)
endif()
function(imgfill_runtime_library_name var library)
  find_library(imgfill_${library}_path NAMES ${library} HINTS ${PICTURE_LIBRARIES_LIBRARY_DIRS} REQUIRED)
  set(path "${imgfill_${library}_path}")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${path}"
                    OUTPUT_VARIABLE headers RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 OR NOT headers MATCHES "\n *SONAME +([^ \n]+)")
      message(FATAL_ERROR "no SONAME in ${path} (objdump -p: ${status} ${errors})")
    endif()
    set(name "${CMAKE_MATCH_1}")
    get_filename_component(directory "${path}" DIRECTORY)
    set(imgfillRuntimeLibraries ${imgfillRuntimeLibraries} "${directory}/${name}" PARENT_SCOPE)
  elseif(WIN32)
    execute_process(COMMAND ${IMGFILL_DLLTOOL} --identify "${path}"
                    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(imgfillRuntimeLibraries ${imgfillRuntimeLibraries} "${name}" PARENT_SCOPE)
  else()
    get_filename_component(name "${path}" NAME)
  endif()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()
imgfill_runtime_library_name(IMGFILL_WEBP_LIBRARY webp)
imgfill_runtime_library_name(IMGFILL_WEBPDEMUX_LIBRARY webpdemux)
imgfill_runtime_library_name(IMGFILL_TIFF_LIBRARY tiff)
imgfill_runtime_library_name(IMGFILL_SPNG_LIBRARY spng)
imgfill_runtime_library_name(IMGFILL_TURBOJPEG_LIBRARY turbojpeg)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR WIN32)
  imgfill_runtime_library_name(IMGFILL_CURL_LIBRARY curl)
endif()
if(WIN32)
  # The DLLs the tool opens, for scripts/build-windows to pack beside it.
  string(REPLACE ";" "\n" dllList "${imgfillRuntimeLibraries}")
  file(WRITE ${CMAKE_BINARY_DIR}/runtime-libraries.txt "${dllList}\n")
endif()
