# Run at every build (cmake -P): writes the header with the tool's version,
# the project version plus, when the sources are a git checkout of their own,
# the commit ("1.0.0+620f015c3a1b", ".dirty" when tracked files differ from
# it). The header is rewritten only when its text changes, so a build on an
# unchanged commit recompiles nothing.
#   -DSOURCE_DIR=... -DPROJECT_VERSION=... -DOUTPUT=...
cmake_minimum_required(VERSION 3.25)
set(version "${PROJECT_VERSION}")

find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE toplevel RESULT_VARIABLE toplevelFailed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Sources unpacked inside some other repository are no checkout of ours.
  if(NOT toplevelFailed)
    file(REAL_PATH "${toplevel}" toplevel)
    file(REAL_PATH "${SOURCE_DIR}" sourceDir)
  endif()
  if(NOT toplevelFailed AND toplevel STREQUAL sourceDir)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=12 HEAD
                    WORKING_DIRECTORY "${SOURCE_DIR}"
                    OUTPUT_VARIABLE commit RESULT_VARIABLE commitFailed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT commitFailed AND commit)
      execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                      WORKING_DIRECTORY "${SOURCE_DIR}"
                      OUTPUT_VARIABLE changes ERROR_QUIET)
      set(version "${version}+${commit}")
      if(changes)
        string(APPEND version ".dirty")
      endif()
    endif()
  endif()
endif()

file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Generated at build time by cmake/WriteVersion.cmake; do not edit.
#pragma once

#define IMGFILL_VERSION \"@version@\"
" @ONLY)
