/*
 * Answers getters from the cells of one record held by the row itself. Each getter hands ReadAt
 * its null rule and a converter; ReadAt finds the cell, lets CellProblem judge it and only then
 * converts.
 */
#include "db/db_row.h"

#include <cstdint>

#include "db/cell_values.h"
#include "platform/text_conversion.h"
#include "port/ado/com_error.h"
#include "port/ado/recordset.h"

// Defaulted here because the header only declares Cell, and the vector needs the complete type.
DBRow::DBRow() = default;
DBRow::~DBRow() = default;
DBRow::DBRow(DBRow&&) noexcept = default;
DBRow& DBRow::operator=(DBRow&&) noexcept = default;

template <typename Out, typename Read>
bool DBRow::ReadAt(int32_t column, Out* out, bool textNull, Read read) {
  if (out == nullptr) {
    errorText_ = "Null pointer passed in";
    return false;
  }
  // Stays null when no record is held, which CellProblem reports as "EOF reached".
  const os::ado::Cell* cell = nullptr;
  if (held_) {
    try {
      // -1 (no such column) is out of every row's range.
      cell = &os::ado::CellOfRow(cells_, column < 0 ? SIZE_MAX : static_cast<size_t>(column));
    } catch (const os::ado::ComError& error) {
      errorText_ = WideToAnsi(error.Description());
      return false;
    }
  }
  if (const char* problem = CellProblem(cell, textNull)) {
    errorText_ = problem;
    return false;
  }
  read(*cell, out);
  return true;
}

bool DBRow::GetStringAt(int32_t column, std::string* out) { return ReadAt(column, out, true, CellToString); }

bool DBRow::GetInt64At(int32_t column, int64_t* out) { return ReadAt(column, out, false, CellToInt64); }

bool DBRow::GetBlobAt(int32_t column, BlobHolder* out) { return ReadAt(column, out, false, CellToBlob); }
