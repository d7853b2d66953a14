cmake_minimum_required(VERSION 3.25)
# Fails the build when a module's file includes a header of a module that
# the module does not list among its dependencies: the layers stay what
# src/CMakeLists.txt says they are.
#   cmake -DMODULE=name -DALLOWED=a;b -DFILES=x.cc;y.h -DSTAMP=file -P CheckLayers.cmake
set(bad "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_0-9]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_0-9]+)/.*$" "\\1" used "${line}")
    if(NOT used STREQUAL MODULE AND NOT used IN_LIST ALLOWED)
      string(APPEND bad "\n  ${file}: ${line} (imgfill_${MODULE} does not list imgfill_${used})")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "module ${MODULE} reaches past its layer:${bad}")
endif()
file(WRITE "${STAMP}" "")
