// Running a statement on an ODBC statement handle and reading its rows into
// variants: the shared work of Command and Recordset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/ado/cell.h"
#include "port/ado/variant.h"

namespace os::ado {

class OdbcStatement;
class RowPage;

enum class ColumnKind { kInt16, kInt32, kInt64, kDate, kBinary, kText };

struct ColumnInfo {
  std::string name;  // the column label as UTF-8
  ColumnKind kind = ColumnKind::kText;
};

// Applies the query timeout (0: none), binds the parameters in order and
// runs the text. Raises ComError.
void ExecuteOnStatement(OdbcStatement& statement, const std::u16string& sql, int32_t timeoutSeconds,
                        const std::vector<Variant>& parameters);

// The result's columns; empty when the statement returned no rows to read.
std::vector<ColumnInfo> DescribeResult(OdbcStatement& statement);

// Fetches the next row into `row`, reading its columns in ascending order
// and reusing the buffers its cells already have; false at the end of the
// result (the row is then as it was). Errors that the driver holds back until the first
// fetch surface here as ComError.
bool FetchRow(OdbcStatement& statement, const std::vector<ColumnInfo>& columns, Row* row);

// FetchRow for a page: the row's fields are read straight into `page`,
// after its last row. On an error the page keeps the rows it held before.
bool FetchRowInto(OdbcStatement& statement, const std::vector<ColumnInfo>& columns, RowPage* page);

// Reads every remaining result of the executed statement to its end, so
// that an error the server sent after the first result (a batch's later
// statement, a RAISERROR after a procedure's result) is seen. Raises
// ComError with the first such error; returns the rows changed by the last
// result that counted any (-1 when none did).
int32_t ReadAllResults(OdbcStatement& statement);

// Rows changed by the last statement, or -1 when the driver cannot tell.
int32_t AffectedRows(OdbcStatement& statement);

}  // namespace os::ado
