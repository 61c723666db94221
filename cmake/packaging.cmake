# The Debian package: the program, its manual page and the README, made with
# `cpack -G DEB` in a build directory (scripts/check_package.sh does it).
# The package version is the program's own version text, read from its
# string resources so that it is written down in one place only.

file(READ "${CMAKE_SOURCE_DIR}/app/string_resources.cc" QUORLEN_STRING_RESOURCES)
if(NOT QUORLEN_STRING_RESOURCES MATCHES "{kVersionStringId, \"([0-9]+(\\.[0-9]+)*)\"}")
  message(FATAL_ERROR "No version text found in app/string_resources.cc")
endif()
set(QUORLEN_VERSION "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/app/string_resources.cc")

include(GNUInstallDirs)

# gzip -n keeps name and time stamp out of the archive, so equal sources give
# equal packages.
find_program(QUORLEN_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/quorlen.1.gz"
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" "${QUORLEN_GZIP}" "${CMAKE_SOURCE_DIR}/docs/quorlen.1"
          "${CMAKE_BINARY_DIR}/quorlen.1.gz"
  DEPENDS "${CMAKE_SOURCE_DIR}/docs/quorlen.1"
  VERBATIM)
add_custom_target(quorlen_manpage ALL DEPENDS "${CMAKE_BINARY_DIR}/quorlen.1.gz")

install(TARGETS quorlen RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_BINARY_DIR}/quorlen.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlen")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlen)
set(CPACK_PACKAGE_VERSION "${QUORLEN_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorlen developers")
set(CPACK_PACKAGE_CONTACT "Quorlen developers <quorlen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calendar patch survey of Orvane Enterprise Server users")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the configuration database of the Orvane Enterprise Server and tells, for every user of one server or of all of them, whether the calendar patch has reached the user's handheld. Writes one comma-separated report per server, a log file and a summary page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ run-time and the ODBC manager library come from the
# program's own links; the ODBC tools and the FreeTDS driver it connects
# through are named here, since nothing links them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, tdsodbc")
include(CPack)
