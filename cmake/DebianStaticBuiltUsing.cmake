# Run by cpack once it made the Debian package (CPACK_POST_BUILD_SCRIPTS,
# set in cmake/Install.cmake). CPack writes no Static-Built-Using field: the
# package is unpacked, the field that cmake/DebianPackage.cmake worked out
# is added to its control file, and the package is built again from it.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_IMGFILL_STATIC_BUILT_USING STREQUAL "")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  # CPack ends the control file with an empty line, which would start a
  # second paragraph.
  file(READ "${tree}/DEBIAN/control" control)
  string(STRIP "${control}" control)
  file(WRITE "${tree}/DEBIAN/control" "${control}\nStatic-Built-Using: ${CPACK_IMGFILL_STATIC_BUILT_USING}\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
