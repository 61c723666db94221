// The rows a static cursor holds, packed field after field into large
// blocks: a fraction of the memory and allocations of a variant per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "port/ado/odbc_result.h"

namespace os::ado {

class RowStore {
 public:
  RowStore() = default;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // Packs a copy of `row` after the last one.
  void Append(const Row& row);
  size_t Size() const { return rows_.size(); }
  // Unpacks field `column` of row `index` into `cell`, reusing its buffers.
  void ReadCell(size_t index, size_t column, Cell* cell) const;
  void Clear();

 private:
  uint8_t* Reserve(size_t bytes);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t blockRoom_ = 0;  // free bytes at the end of the last block
  size_t blockUsed_ = 0;
  std::vector<const uint8_t*> rows_;  // where each row starts
};

}  // namespace os::ado
