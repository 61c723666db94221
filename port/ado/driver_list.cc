/*
 * Asks the driver manager for its registered drivers one after another and returns the "Driver"
 * attribute of the one whose name matches exactly, case included. It uses a short-lived
 * environment of its own, so no connection is needed, and a ComError or a failed call ends in an
 * empty string.
 */
#include "port/ado/driver_list.h"

#include <memory>
#include <vector>

#include "port/ado/com_error.h"
#include "port/ado/odbc_api.h"
#include "port/ado/odbc_handles.h"

namespace os::ado {

std::string DriverLibrary(const std::string& driverName) {
  std::unique_ptr<OdbcEnvironment> env;
  try {
    env = std::make_unique<OdbcEnvironment>();
  } catch (const ComError&) {
    return std::string();
  }
  SQLCHAR description[512];
  std::vector<SQLCHAR> attributes(8192);
  SQLSMALLINT descriptionLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLRETURN rc = SQLDrivers(env->handle(), direction, description, sizeof description, &descriptionLength,
                              attributes.data(), static_cast<SQLSMALLINT>(attributes.size()), &attributesLength);
    direction = SQL_FETCH_NEXT;
    // SQL_NO_DATA after the last driver leaves the loop here, just as an error does.
    if (!SQL_SUCCEEDED(rc)) return std::string();
    if (driverName != reinterpret_cast<const char*>(description)) continue;
    // "key=value" pairs, each ended by a NUL, the list by a second one.
    const char* pair = reinterpret_cast<const char*>(attributes.data());
    const char* end = pair + attributes.size();
    while (pair < end && *pair != '\0') {
      const std::string entry(pair);
      if (entry.compare(0, 7, "Driver=") == 0) return entry.substr(7);
      // Steps over the entry and its NUL; an empty entry then marks the end of the list.
      pair += entry.size() + 1;
    }
    return std::string();
  }
}

}  // namespace os::ado
