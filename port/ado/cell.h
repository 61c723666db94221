// A field of a fetched row as the data-access objects hold it.
#pragma once

#include <cstdint>
#include <vector>

#include "port/ado/variant.h"

namespace os::ado {

// One field of a fetched row: its value and its size in bytes (kSizeUnknown
// for a null value).
struct Cell {
  Variant value;
  int32_t actualSize = 0;
};

using Row = std::vector<Cell>;

}  // namespace os::ado
