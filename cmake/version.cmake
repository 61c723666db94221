# QUORLEN_VERSION: the program's own version text, read from its string
# resources so that it is written down in one place only.
include_guard(GLOBAL)

file(READ "${CMAKE_SOURCE_DIR}/app/string_resources.cc" quorlen_string_resources)
if(NOT quorlen_string_resources MATCHES "{kVersionStringId, \"([0-9]+(\\.[0-9]+)*)\"}")
  message(FATAL_ERROR "No version text found in app/string_resources.cc")
endif()
set(QUORLEN_VERSION "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/app/string_resources.cc")
