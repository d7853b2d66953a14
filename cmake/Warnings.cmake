# imgfill_warnings: the warning level every target of ours compiles with.
add_library(imgfill_warnings INTERFACE)
target_compile_options(imgfill_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough -Wno-unused-parameter)
if(MINGW)
  # GCC 12 reports these inside mingw-w64's C++ library once it is inlined
  # (std::streambuf, std::string's memcpy), never in our own lines: with
  # them on, the Windows build could not be held to -Werror at all.
  target_compile_options(imgfill_warnings INTERFACE -Wno-null-dereference -Wno-restrict)
endif()
if(IMGFILL_WERROR)
  target_compile_options(imgfill_warnings INTERFACE -Werror)
endif()

# imgfill_module(NAME DIR DEPS...): a static library of every .cc in DIR.
function(imgfill_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cc)
  # NAME_posix.cc and NAME_windows.cc: one system's implementation of NAME.h.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cc$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cc$")
  endif()
  if(NOT sources)
    # A module whose code has not been written yet: headers only.
    add_library(imgfill_${name} INTERFACE)
    target_include_directories(imgfill_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(imgfill_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(imgfill_${name} STATIC ${sources})
  target_include_directories(imgfill_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(imgfill_${name} PUBLIC ${M_DEPS} PRIVATE imgfill_warnings)

  # The module may include its own headers and those of the modules it
  # lists; anything else fails the build (cmake/CheckLayers.cmake).
  set(allowed "")
  foreach(dep IN LISTS M_DEPS)
    if(dep MATCHES "^imgfill_(.+)$")
      list(APPEND allowed ${CMAKE_MATCH_1})
    endif()
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/${name}.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DMODULE=${name}" "-DALLOWED=${allowed}" "-DFILES=${sources};${headers}"
            "-DSTAMP=${stamp}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${sources} ${headers} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the layer of module ${name}"
    VERBATIM)
  add_custom_target(imgfill_${name}_layer DEPENDS ${stamp})
  add_dependencies(imgfill_${name} imgfill_${name}_layer)
endfunction()
