// The program's string resources: fixed texts looked up by number.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's version text.
constexpr uint32_t kVersionStringId = 1002;

// Copies resource `id` into `buffer`, cut to bufferSize - 1 characters and
// terminated. Returns the number of characters copied; 0 (and an empty
// buffer, when there is room) for an unknown id.
size_t LoadStringResource(uint32_t id, char* buffer, size_t bufferSize);
