// What the driver manager knows about its registered drivers. Any thread may
// call.
#pragma once

#include <string>

namespace os::ado {

// The library file registered for the driver named `driverName` (its
// "Driver" attribute), or empty when the driver manager has no such driver
// or cannot be asked.
std::string DriverLibrary(const std::string& driverName);

}  // namespace os::ado
