# What `cmake --install` puts in place, and the Debian package that
# `cpack -G DEB` (scripts/package) makes of the same files.
include(GNUInstallDirs)

# Debian keeps manual pages gzipped (-n: no time stamp, so the same page
# gives the same bytes); man reads either form.
find_program(IMGFILL_GZIP gzip)
set(manSource ${PROJECT_SOURCE_DIR}/doc/imgfill.1)
if(IMGFILL_GZIP)
  set(manPage ${PROJECT_BINARY_DIR}/imgfill.1.gz)
  add_custom_command(OUTPUT ${manPage}
    COMMAND ${CMAKE_COMMAND} -E copy ${manSource} ${PROJECT_BINARY_DIR}/imgfill.1
    COMMAND ${IMGFILL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/imgfill.1
    DEPENDS ${manSource}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(imgfill_manpage ALL DEPENDS ${manPage})
else()
  set(manPage ${manSource})
endif()

install(TARGETS imgfill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manPage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What the package depends on besides what dpkg-shlibdeps finds, and what it
# embeds: worked out by cmake/DebianPackage.cmake when cpack runs, from
# these files of the build machine.
set(CPACK_IMGFILL_RUNTIME_LIBRARIES ${imgfillRuntimeLibraries})
set(CPACK_IMGFILL_STATIC_ARCHIVES ${imgfillLinkedArchives})
if(imgfillStaticRuntime)
  # -static-libstdc++ -static-libgcc: the C++ runtime and the compiler's
  # support library.
  foreach(option -print-file-name=libstdc++.a -print-libgcc-file-name)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option} OUTPUT_VARIABLE archive
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${archive}" archive)
    list(APPEND CPACK_IMGFILL_STATIC_ARCHIVES "${archive}")
  endforeach()
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStaticBuiltUsing.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME imgfill)
set(CPACK_PACKAGE_VENDOR "imgfill developers")
set(CPACK_PACKAGE_CONTACT "imgfill developers <imgfill@example.org>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"fill pictures into Word documents in place of placeholders
imgfill finds the placeholders [图:LINK] in the text of .docx documents,
downloads each distinct image once (several at a time, with retries,
through an image cache on disk) and writes a copy of each document with
inline pictures, scaled to the page, in their place.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# imgfill_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies of the shared libraries the tool links, from
# dpkg-shlibdeps; those it opens at run time come from DebianPackage.cmake.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
