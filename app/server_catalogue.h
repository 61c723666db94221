// The servers of the configuration database that the run surveys.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Server Id -> upper-case service name, in ascending Id order.
using ServerCatalogue = std::map<int32_t, std::string>;

// Reads ServerConfig once, selects one server or all, and fixes the run's
// mail store type. True when at least one server was taken and every
// selected row's Id was read in full (a 16-bit number); a selected row whose
// Id cannot be read is logged at level 1 and makes the result false.
// `known` (may be null) receives the upper-case service name of every row
// read, in Id order, so that a name not found can be shown beside them.
bool LoadServers(ServerCatalogue& catalogue, std::vector<std::string>* known = nullptr);
