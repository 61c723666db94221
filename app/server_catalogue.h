// The servers of the configuration database that the run surveys.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Server Id -> upper-case service name, in ascending Id order.
using ServerCatalogue = std::map<int32_t, std::string>;

// Reads ServerConfig once, selects one server or all, and fixes the run's
// mail store type. True when at least one server was taken.
bool LoadServers(ServerCatalogue& catalogue);
