# The Debian package: the program, its manual page, the README, the
# copyright file and the changelog, and the maintainer scripts that register
# the driver, made with
# `cpack -G DEB` in a build directory (scripts/check_package.sh does it).
# The package version is the program's own version text, read from its
# string resources so that it is written down in one place only.

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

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

# The Debian changelog, named and compressed as Debian keeps it.
configure_file("${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in" "${CMAKE_BINARY_DIR}/changelog.Debian" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/changelog.Debian.gz"
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" "${QUORLEN_GZIP}" "${CMAKE_BINARY_DIR}/changelog.Debian"
          "${CMAKE_BINARY_DIR}/changelog.Debian.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/changelog.Debian"
  VERBATIM)
add_custom_target(quorlen_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.Debian.gz")

install(TARGETS quorlen RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_BINARY_DIR}/quorlen.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/cmake/debian/copyright"
              "${CMAKE_BINARY_DIR}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlen")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlen)
set(CPACK_PACKAGE_VERSION "${QUORLEN_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorlen developers")
set(CPACK_PACKAGE_CONTACT "Quorlen developers <maintainers@quorlen.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calendar patch survey of Orvane Enterprise Server users")
# Lines of at most 80 characters, as the package tools show them.
# CPack puts the summary line first by itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads the configuration database of the Orvane Enterprise Server and tells,
for every user of one server or of all of them, whether the calendar patch
has reached the user's handheld. Writes one comma-separated report per
server, a log file and a summary page.
.
On installation the FreeTDS ODBC driver is registered under the name
SQL Server unless a driver of that name exists; a purge takes away only
what the installation added.")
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
# Registration of the driver on installation, and its removal on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/cmake/debian/postinst"
                                       "${CMAKE_SOURCE_DIR}/cmake/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
