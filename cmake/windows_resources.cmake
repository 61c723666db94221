# The Windows program's resources: the message table the event log reads
# its texts from (port/windows/messages.mc, compiled by windmc), the version
# resource and the application manifest. The version is the program's own
# version text, read from its string resources so that it is written down in
# one place only.

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
# A version resource holds four 16-bit numbers.
string(REPLACE "." ";" quorlen_version_parts "${QUORLEN_VERSION}")
list(LENGTH quorlen_version_parts quorlen_version_count)
while(quorlen_version_count LESS 4)
  list(APPEND quorlen_version_parts 0)
  math(EXPR quorlen_version_count "${quorlen_version_count} + 1")
endwhile()
list(SUBLIST quorlen_version_parts 0 4 quorlen_version_parts)
string(REPLACE ";" "," QUORLEN_VERSION_COMMAS "${quorlen_version_parts}")

find_program(QUORLEN_WINDMC NAMES ${QUORLEN_MINGW_TRIPLE}-windmc windmc REQUIRED)
set(quorlen_resources "${CMAKE_BINARY_DIR}/resources")
file(MAKE_DIRECTORY "${quorlen_resources}")
# -c sets the customer bit, which the identifiers the program reports carry.
add_custom_command(
  OUTPUT "${quorlen_resources}/messages.rc" "${quorlen_resources}/messages.h" "${quorlen_resources}/MSG00409.bin"
  COMMAND "${QUORLEN_WINDMC}" -c -h "${quorlen_resources}" -r "${quorlen_resources}"
          "${CMAKE_SOURCE_DIR}/port/windows/messages.mc"
  DEPENDS "${CMAKE_SOURCE_DIR}/port/windows/messages.mc"
  VERBATIM)
configure_file("${CMAKE_SOURCE_DIR}/port/windows/quorlen.manifest" "${quorlen_resources}/quorlen.manifest" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/port/windows/quorlen.rc.in" "${quorlen_resources}/quorlen.rc" @ONLY)
set_source_files_properties("${quorlen_resources}/quorlen.rc" PROPERTIES
  OBJECT_DEPENDS "${quorlen_resources}/messages.rc;${quorlen_resources}/MSG00409.bin;${quorlen_resources}/quorlen.manifest")
target_sources(quorlen PRIVATE "${quorlen_resources}/quorlen.rc")
target_include_directories(quorlen PRIVATE "${quorlen_resources}")
