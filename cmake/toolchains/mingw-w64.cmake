# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threads flavour, for std::thread and std::mutex). Used for imgfill itself
# (scripts/build-windows) and for the libraries it is built with
# (scripts/build-windows-libraries). The folders of those libraries are given
# in IMGFILL_WINDOWS_PREFIXES, a list.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(imgfillMingwTriplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${imgfillMingwTriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${imgfillMingwTriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${imgfillMingwTriplet}-windres)
set(CMAKE_AR ${imgfillMingwTriplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${imgfillMingwTriplet}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries, headers and CMake packages only from the Windows folders (the
# header-only libraries have one of their own there).
set(CMAKE_FIND_ROOT_PATH /usr/${imgfillMingwTriplet} ${IMGFILL_WINDOWS_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IMGFILL_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# `ctest` runs the test programs under Wine.
find_program(IMGFILL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(IMGFILL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IMGFILL_WINE})
endif()
# The test programs list their tests when ctest runs, under Wine and in the
# Wine prefix the caller chose, not while they are built.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
