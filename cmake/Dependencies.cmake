# Every library comes from the distribution's packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
# Deflate as packages have always been written with it (docx/zip_output.cc).
find_package(ZLIB REQUIRED)
# CRC-32 with the processor's carry-less multiply: several times faster than a table.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(pugixml REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(tl-expected REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

# Start-up: every shared library the loader maps costs page faults for its
# relocations, which were a fifth of the time of 'imgfill -h'. The small
# libraries are linked from their archives where the distribution ships
# them (and not into sanitizer or fuzzing builds, which keep the usual form).
# imgfill::pugixml, imgfill::re2, imgfill::deflate and imgfill::zlib are what the modules use.
option(IMGFILL_LINK_ARCHIVES "Link pugixml, RE2, libdeflate and zlib from their static archives when installed" ON)
set(imgfillUseArchives OFF)
if(IMGFILL_LINK_ARCHIVES AND NOT IMGFILL_SANITIZE AND NOT IMGFILL_FUZZ AND NOT WIN32)
  set(imgfillUseArchives ON)
endif()
function(imgfill_dependency name archive shared)
  add_library(imgfill_dependency_${name} INTERFACE)
  add_library(imgfill::${name} ALIAS imgfill_dependency_${name})
  if(imgfillUseArchives)
    find_library(imgfill_${name}_archive NAMES ${archive})
  endif()
  if(imgfill_${name}_archive)
    get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      target_include_directories(imgfill_dependency_${name} SYSTEM INTERFACE ${includes})
    endif()
    target_link_libraries(imgfill_dependency_${name} INTERFACE ${imgfill_${name}_archive} ${ARGN})
  else()
    target_link_libraries(imgfill_dependency_${name} INTERFACE ${shared})
  endif()
endfunction()
imgfill_dependency(pugixml libpugixml.a pugixml::pugixml)
imgfill_dependency(re2 libre2.a PkgConfig::RE2 Threads::Threads)
imgfill_dependency(deflate libdeflate.a PkgConfig::LIBDEFLATE)
imgfill_dependency(zlib libz.a ZLIB::ZLIB)
if(IMGFILL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The tests make their input packages with an independent ZIP writer.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# Picture libraries for -convert. The code compiles against their headers
# only and opens the libraries when a picture needs them (src/convert), so
# that runs converting nothing do not load them: the build records the file
# names the loader knows them by.
pkg_check_modules(PICTURE_LIBRARIES REQUIRED libwebp libwebpdemux libtiff-4 spng libturbojpeg)
function(imgfill_runtime_library_name var library)
  find_library(imgfill_${library}_path NAMES ${library} HINTS ${PICTURE_LIBRARIES_LIBRARY_DIRS} REQUIRED)
  set(soname "")
  if(CMAKE_HOST_UNIX AND NOT APPLE)
    file(READ_ELF "${imgfill_${library}_path}" SONAME soname)
  endif()
  if(NOT soname)
    get_filename_component(soname "${imgfill_${library}_path}" NAME)
  endif()
  set(${var} "${soname}" PARENT_SCOPE)
endfunction()
imgfill_runtime_library_name(IMGFILL_WEBP_LIBRARY webp)
imgfill_runtime_library_name(IMGFILL_WEBPDEMUX_LIBRARY webpdemux)
imgfill_runtime_library_name(IMGFILL_TIFF_LIBRARY tiff)
imgfill_runtime_library_name(IMGFILL_SPNG_LIBRARY spng)
imgfill_runtime_library_name(IMGFILL_TURBOJPEG_LIBRARY turbojpeg)
