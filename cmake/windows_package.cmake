# The Windows package: a zip (`cpack -G ZIP` in the Windows build directory,
# scripts/build_windows.sh does it) holding quorlen.exe, the README with
# Windows line ends and SHA256SUMS.txt with the SHA-256 of both; CPack writes
# the zip's own SHA-256 beside it (<zip>.sha256). Needs QUORLEN_VERSION
# (cmake/windows_resources.cmake).

set(quorlen_package_files "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${quorlen_package_files}")
# Notepad of Windows Server 2012 R2 shows a file with bare line feeds as one line.
add_custom_command(
  OUTPUT "${quorlen_package_files}/README.txt"
  COMMAND "${CMAKE_COMMAND}" -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${quorlen_package_files}/README.txt
          -P "${CMAKE_SOURCE_DIR}/cmake/windows_package_files.cmake" crlf
  DEPENDS "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/cmake/windows_package_files.cmake"
  VERBATIM)
add_custom_command(
  OUTPUT "${quorlen_package_files}/SHA256SUMS.txt"
  COMMAND "${CMAKE_COMMAND}" "-DFILES=$<TARGET_FILE:quorlen>;${quorlen_package_files}/README.txt"
          -DOUT=${quorlen_package_files}/SHA256SUMS.txt
          -P "${CMAKE_SOURCE_DIR}/cmake/windows_package_files.cmake" sums
  DEPENDS quorlen "${quorlen_package_files}/README.txt" "${CMAKE_SOURCE_DIR}/cmake/windows_package_files.cmake"
  VERBATIM)
add_custom_target(quorlen_package_files ALL
  DEPENDS "${quorlen_package_files}/README.txt" "${quorlen_package_files}/SHA256SUMS.txt")

install(TARGETS quorlen RUNTIME DESTINATION .)
install(FILES "${quorlen_package_files}/README.txt" "${quorlen_package_files}/SHA256SUMS.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorlen)
set(CPACK_PACKAGE_VERSION "${QUORLEN_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorlen developers")
set(CPACK_PACKAGE_FILE_NAME "quorlen-${QUORLEN_VERSION}-win64")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The program in the zip is byte for byte the one SHA256SUMS.txt names.
set(CPACK_STRIP_FILES OFF)
include(CPack)
