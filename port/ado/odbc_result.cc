/*
 * Runs a statement on an ODBC statement handle and turns what comes back into rows of variants.
 * ExecuteOnStatement binds the parameters and runs the text, DescribeResult then sorts the
 * result's columns into kinds, and the fetch functions use those kinds to choose how each field is
 * read. FetchRow fills a Row of cells and FetchRowInto a RowPage; both stand on ReadFixed for
 * integers and dates and on ReadInChunks for text and bytes, so the two paths treat lengths and
 * nulls alike. The column list passed to a fetch must be the one described for the current result.
 * Failed ODBC calls leave as ComError through Check.
 */
#include "port/ado/odbc_result.h"

#include "port/ado/odbc_api.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/odbc_call.h"
#include "port/ado/odbc_handles.h"
#include "port/ado/ole_date.h"
#include "port/ado/row_page.h"
#include "port/utf_codec.h"

namespace os::ado {

namespace {

// Size of the first buffer offered for a long value. It is even, so it holds whole UTF-16 units:
// 4095 of them and a terminator.
constexpr size_t kChunkBytes = 8192;

// A disconnect frees the statements of its connection while their objects live on, so the public
// functions fetch the handle here first instead of passing a null one to the driver.
SQLHSTMT Handle(OdbcStatement& statement) {
  if (statement.handle() == SQL_NULL_HSTMT) {
    throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
  }
  return statement.handle();
}

// SQL_NO_DATA comes back as a normal result, so callers for whom it has a meaning must test for it
// themselves.
SQLRETURN Check(SQLRETURN rc, SQLHSTMT stmt) {
  return CheckOdbc(rc, SQL_HANDLE_STMT, stmt, OdbcPhase::kStatement);
}

// The kind decides which C type SQLGetData is asked for. Bits and tiny integers share the 16-bit
// kind, and dates are listed under both their ODBC 3 and ODBC 2 type codes, since a driver may
// report either.
ColumnKind KindOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      return ColumnKind::kInt16;
    case SQL_INTEGER:
      return ColumnKind::kInt32;
    case SQL_BIGINT:
      return ColumnKind::kInt64;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
      return ColumnKind::kDate;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ColumnKind::kBinary;
    default:
      // Wider numbers, decimals and everything else travel as text.
      return ColumnKind::kText;
  }
}

// Storage that must outlive SQLExecDirect for one bound parameter.
struct BoundParameter {
  // For text and bytes the length in bytes, for a null value SQL_NULL_DATA; the driver reads it at
  // execution, together with the buffer.
  SQLLEN indicator = 0;
  int16_t int16 = 0;
  int32_t int32 = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  std::u16string text;
  std::vector<uint8_t> bytes;
};

// SQLBindParameter records addresses, not values, so everything the driver will read is first
// copied into `slot`, which must stay at the same address until the statement has run.
void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, const Variant& value, BoundParameter* slot) {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 1;
  SQLSMALLINT digits = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  switch (value.Type()) {
    case kVariantEmpty:
    case kVariantNull:
      // The indicator alone makes the parameter null; the VARCHAR type and size of 1 set above
      // merely complete the call, and no buffer is needed.
      slot->indicator = SQL_NULL_DATA;
      break;
    case kVariantInt16:
      slot->int16 = value.Int16();
      cType = SQL_C_SSHORT;
      sqlType = SQL_SMALLINT;
      columnSize = 5;
      buffer = &slot->int16;
      break;
    case kVariantInt32:
      slot->int32 = value.Int32();
      cType = SQL_C_SLONG;
      sqlType = SQL_INTEGER;
      columnSize = 10;
      buffer = &slot->int32;
      break;
    case kVariantDate: {
      SystemTime t;
      if (!OleDateToSystemTime(value.Date(), &t)) throw ComError(kCannotConvertValue, u"Invalid date value.");
      // The fraction is 0, so a date parameter is sent in whole seconds; the size of 19 below is
      // the length of "yyyy-mm-dd hh:mm:ss".
      slot->timestamp = {static_cast<SQLSMALLINT>(t.year), t.month, t.day, t.hour, t.minute, t.second, 0};
      cType = SQL_C_TYPE_TIMESTAMP;
      sqlType = SQL_TYPE_TIMESTAMP;
      columnSize = 19;
      buffer = &slot->timestamp;
      break;
    }
    case kVariantText:
      slot->text = value.Text();
      // Taken before the terminator is appended, so that the terminator is not sent as part of the
      // value. "abc" gives an indicator of 6, a column size of 3 and a buffer length of 8.
      slot->indicator = static_cast<SQLLEN>(slot->text.size() * sizeof(char16_t));
      cType = SQL_C_WCHAR;
      sqlType = slot->text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // Counted in UTF-16 units, not bytes. Empty text still declares 1, because drivers may
      // reject a column size of 0.
      columnSize = slot->text.empty() ? 1 : slot->text.size();
      slot->text.push_back(u'\0');
      buffer = &slot->text[0];
      bufferLength = slot->indicator + static_cast<SQLLEN>(sizeof(char16_t));
      break;
    default:
      slot->bytes = value.Bytes();
      slot->indicator = static_cast<SQLLEN>(slot->bytes.size());
      cType = SQL_C_BINARY;
      sqlType = slot->bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
      columnSize = slot->bytes.empty() ? 1 : slot->bytes.size();
      // Gives data() a real address for an empty array; the indicator was set before and stays 0,
      // so the extra byte is not sent.
      if (slot->bytes.empty()) slot->bytes.push_back(0);
      buffer = slot->bytes.data();
      bufferLength = slot->indicator;
      break;
  }
  Check(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits, buffer, bufferLength,
                         &slot->indicator),
        stmt);
}

// Reads one value in as few SQLGetData calls as the lengths the driver
// reports allow: `room(wanted)` gives a buffer (a pointer and its size, at
// least a chunk) for the next call, and `took(buffer, bytes)` keeps what the
// call put there. `unit` is 1 for bytes, 2 for UTF-16 text (whose pieces
// each end in a terminator that is not part of the value). False for a null
// value.
template <typename Room, typename Took>
bool ReadInChunks(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, size_t unit, Room room, Took took) {
  // With 20000 bytes of text the first call keeps 8190 and asks for 11812 next. A room that grants
  // this finishes in the second call; one with a fixed chunk of 8192 needs a third.
  size_t wanted = kChunkBytes;
  for (bool first = true;; first = false) {
    const auto [buffer, size] = room(wanted);
    SQLLEN indicator = 0;
    const SQLRETURN rc = Check(SQLGetData(stmt, column, cType, buffer, static_cast<SQLLEN>(size), &indicator), stmt);
    if (rc == SQL_NO_DATA) return true;  // the whole value was read already
    // Null can be reported just for the value as a whole, hence on the first call; later on the
    // pieces already kept stand as the value.
    if (indicator == SQL_NULL_DATA) return !first;
    // The driver ends each piece of text with a terminator inside the buffer, so one unit of the
    // room never holds data.
    const size_t usable = unit == 1 ? size : size - unit;
    size_t got = usable;
    bool more = true;
    // The indicator tells how much was left before this call. If that fits, it is the exact size
    // of the last piece; otherwise the buffer was filled and more follows.
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= usable) {
      got = static_cast<size_t>(indicator);
      more = false;
    }
    got -= got % unit;
    took(buffer, got);
    // SQL_SUCCESS means nothing was cut off. SQL_SUCCESS_WITH_INFO may be some other warning, so
    // the length decides as well.
    if (rc == SQL_SUCCESS || !more) return true;
    // The rest in one more call where the driver told its length.
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) > got) {
      // The length still includes the piece just taken, so that is subtracted and a terminator
      // added. SQL_NO_TOTAL is negative and must be kept out of this sum, where it would turn into
      // an enormous size.
      wanted = std::max(kChunkBytes, static_cast<size_t>(indicator) - got + unit);
    }
  }
}

// Reads one value onto the end of `out` (a byte vector or a UTF-16 string),
// through a chunk of its own; false for a null value.
template <typename Out>
bool ReadChunked(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, size_t unit, Out* out) {
  using Unit = typename Out::value_type;
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2, "bytes or UTF-16 units");
  // Aligned for Unit because the bytes are read back below as UTF-16 units. The chunk has a fixed
  // size, so the room function ignores the size wanted.
  alignas(Unit) uint8_t chunk[kChunkBytes];
  out->clear();
  return ReadInChunks(
      stmt, column, cType, unit, [&chunk](size_t) { return std::make_pair(chunk, sizeof chunk); },
      [out](const uint8_t* data, size_t bytes) {
        const auto* units = reinterpret_cast<const Unit*>(data);
        out->insert(out->end(), units, units + bytes / sizeof(Unit));
      });
}

double OleDateOf(const SQL_TIMESTAMP_STRUCT& ts) {
  SystemTime t;
  t.year = static_cast<uint16_t>(ts.year);
  t.month = ts.month;
  t.day = ts.day;
  t.hour = ts.hour;
  t.minute = ts.minute;
  t.second = ts.second;
  // ODBC gives the fraction in nanoseconds: 123456789 becomes 123 milliseconds, and the rest is
  // dropped.
  t.milliseconds = static_cast<uint16_t>(ts.fraction / 1000000u);
  return SystemTimeToOleDate(t);
}

// A field of a fixed size (an integer or a date) as read: its variant type,
// its size as a Cell holds it, and its value. Integers are read at full
// width whatever the column claims: a driver may hand a wider value through
// a 32-bit column and would cut it to fit.
bool IsFixedSize(ColumnKind kind) { return kind != ColumnKind::kBinary && kind != ColumnKind::kText; }

// The defaults describe a null value, so ReadFixed returns the field untouched when the driver
// reports null.
struct FixedField {
  uint16_t type = kVariantNull;
  int32_t actualSize = kSizeUnknown;
  int64_t integer = 0;
  double date = 0;
};

FixedField ReadFixed(SQLHSTMT stmt, SQLUSMALLINT column, ColumnKind kind) {
  SQLLEN indicator = 0;
  FixedField field;
  if (kind == ColumnKind::kInt16) {
    SQLSMALLINT v = 0;
    Check(SQLGetData(stmt, column, SQL_C_SSHORT, &v, sizeof(v), &indicator), stmt);
    if (indicator != SQL_NULL_DATA) field = {kVariantInt16, sizeof(v), v, 0};
  } else if (kind == ColumnKind::kDate) {
    SQL_TIMESTAMP_STRUCT ts{};
    Check(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts), &indicator), stmt);
    // The size reported is that of the converted date, 8 bytes, not that of the timestamp
    // structure.
    if (indicator != SQL_NULL_DATA) field = {kVariantDate, sizeof(double), 0, OleDateOf(ts)};
  } else {
    SQLBIGINT v = 0;
    Check(SQLGetData(stmt, column, SQL_C_SBIGINT, &v, sizeof(v), &indicator), stmt);
    if (indicator == SQL_NULL_DATA) return field;
    // The value picks the type: from a 32-bit column 2147483647 becomes kVariantInt32 but
    // 2147483648 becomes kVariantInt64, so the type can differ between rows. A 64-bit column gives
    // kVariantInt64 even for small numbers.
    if (kind == ColumnKind::kInt32 && v >= INT32_MIN && v <= INT32_MAX) {
      field = {kVariantInt32, sizeof(int32_t), v, 0};
    } else {
      field = {kVariantInt64, sizeof(SQLBIGINT), v, 0};
    }
  }
  return field;
}

// Reads one field into `cell`, reusing the buffers it already has.
void ReadCell(SQLHSTMT stmt, SQLUSMALLINT column, ColumnKind kind, Cell* cell) {
  if (IsFixedSize(kind)) {
    const FixedField field = ReadFixed(stmt, column, kind);
    switch (field.type) {
      case kVariantInt16:
        cell->value.SetInt16(static_cast<int16_t>(field.integer));
        break;
      case kVariantInt32:
        cell->value.SetInt32(static_cast<int32_t>(field.integer));
        break;
      case kVariantInt64:
        cell->value.SetInt64(field.integer);
        break;
      case kVariantDate:
        cell->value.SetDate(field.date);
        break;
      default:
        cell->value.SetNull();
        break;
    }
    cell->actualSize = field.actualSize;
    return;
  }
  switch (kind) {
    case ColumnKind::kBinary: {
      std::vector<uint8_t>& bytes = cell->value.ResetBytes();
      if (!ReadChunked(stmt, column, SQL_C_BINARY, 1, &bytes)) break;
      // Sizes are held as int32_t, so a longer value is refused rather than given a wrapped size.
      if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ComError(kDataOverflow, u"Value too large.");
      }
      cell->actualSize = static_cast<int32_t>(bytes.size());
      return;
    }
    case ColumnKind::kText: {
      std::u16string& text = cell->value.ResetText();
      if (!ReadChunked(stmt, column, SQL_C_WCHAR, sizeof(char16_t), &text)) break;
      // The limit is compared in UTF-16 units, at most 1073741823, so the multiplication by two
      // below cannot overflow.
      if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / sizeof(char16_t)) {
        throw ComError(kDataOverflow, u"Value too large.");
      }
      cell->actualSize = static_cast<int32_t>(text.size() * sizeof(char16_t));
      return;
    }
    default:
      break;
  }
  // A null text or binary field breaks out of the switch to here, where the buffer prepared for it
  // gives way to a null value.
  cell->value.SetNull();
  cell->actualSize = kSizeUnknown;
}

// ReadChunked into the page's current field: the driver writes the value
// where it stays. `total` is set to the bytes read; false for a null value.
bool ReadChunkedInto(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, size_t unit, RowPage::RowWriter& writer,
                     size_t* total) {
  *total = 0;
  return ReadInChunks(
      stmt, column, cType, unit, [&writer](size_t wanted) { return std::make_pair(writer.Room(wanted), wanted); },
      [&writer, total](const uint8_t*, size_t bytes) {
        // The driver has already written the bytes into the writer's room, so they are just
        // counted in. For a null value this is not reached and the field stays empty until
        // EndField closes it.
        writer.Grow(bytes);
        *total += bytes;
      });
}

// ReadCell into the page's current field.
void ReadFieldInto(SQLHSTMT stmt, SQLUSMALLINT column, ColumnKind kind, RowPage::RowWriter& writer) {
  if (IsFixedSize(kind)) {
    const FixedField field = ReadFixed(stmt, column, kind);
    if (field.type == kVariantInt16 || field.type == kVariantInt32) {
      // Both small integer types are stored as four bytes, while the actual size stays 2 or 4 as
      // the column's type has it. Code that reads the page must go by the type, not by that size.
      const int32_t value = static_cast<int32_t>(field.integer);
      writer.Put(field.type, field.actualSize, &value, sizeof value);
    } else if (field.type == kVariantInt64) {
      writer.Put(field.type, field.actualSize, &field.integer, sizeof field.integer);
    } else if (field.type == kVariantDate) {
      writer.Put(field.type, field.actualSize, &field.date, sizeof field.date);
    } else {
      writer.EndField(kVariantNull, kSizeUnknown);
    }
    return;
  }
  switch (kind) {
    case ColumnKind::kBinary:
    case ColumnKind::kText: {
      const bool text = kind == ColumnKind::kText;
      size_t bytes = 0;
      if (!ReadChunkedInto(stmt, column, text ? SQL_C_WCHAR : SQL_C_BINARY, text ? sizeof(char16_t) : 1, writer,
                           &bytes)) {
        break;
      }
      if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ComError(kDataOverflow, u"Value too large.");
      }
      writer.EndField(text ? kVariantText : (kVariantArray | kVariantByte), static_cast<int32_t>(bytes));
      return;
    }
    default:
      break;
  }
  writer.EndField(kVariantNull, kSizeUnknown);
}

}  // namespace

void ExecuteOnStatement(OdbcStatement& statement, const std::u16string& sql, int32_t timeoutSeconds,
                        const std::vector<Variant>& parameters) {
  SQLHSTMT stmt = Handle(statement);
  // With 0 or less the handle's own setting is left as it is, which on a new handle means no
  // limit.
  if (timeoutSeconds > 0) {
    Check(SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(timeoutSeconds)), 0),
          stmt);
  }
  // Each slot is allocated on its own: when the vector grows it moves the pointers, while the
  // addresses already given to the driver stay valid.
  std::vector<std::unique_ptr<BoundParameter>> slots;
  for (size_t i = 0; i < parameters.size(); ++i) {
    slots.push_back(std::make_unique<BoundParameter>());
    BindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), parameters[i], slots.back().get());
  }
  // SQLExecDirectW takes a mutable, terminated text of SQLWCHAR; copying unit by unit also
  // converts from char16_t.
  std::vector<SQLWCHAR> text(sql.begin(), sql.end());
  text.push_back(0);
  // A searched change that touches no row answers SQL_NO_DATA: not a failure.
  Check(SQLExecDirectW(stmt, text.data(), SQL_NTS), stmt);
  // The slots are destroyed on return, so the handle must not keep their addresses for a later
  // execution.
  if (!parameters.empty()) Check(SQLFreeStmt(stmt, SQL_RESET_PARAMS), stmt);
}

std::vector<ColumnInfo> DescribeResult(OdbcStatement& statement) {
  SQLHSTMT stmt = Handle(statement);
  SQLSMALLINT count = 0;
  // A statement without a result set reports 0 columns, and the list returned is then empty.
  Check(SQLNumResultCols(stmt, &count), stmt);
  std::vector<ColumnInfo> columns;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    // A name longer than 255 units is cut to fit; the driver reports that as
    // SQL_SUCCESS_WITH_INFO, which Check accepts.
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    Check(SQLDescribeColW(stmt, i, name, static_cast<SQLSMALLINT>(sizeof(name) / sizeof(name[0])), &nameLength,
                          &sqlType, &size, &digits, &nullable),
          stmt);
    ColumnInfo info;
    info.name = Utf16ToUtf8(reinterpret_cast<const char16_t*>(name));
    info.kind = KindOf(sqlType);
    columns.push_back(std::move(info));
  }
  return columns;
}

bool FetchRow(OdbcStatement& statement, const std::vector<ColumnInfo>& columns, Row* row) {
  SQLHSTMT stmt = Handle(statement);
  if (Check(SQLFetch(stmt), stmt) == SQL_NO_DATA) return false;
  // Cells from the previous row are kept, so passing the same Row again lets ReadCell reuse their
  // buffers.
  row->resize(columns.size());
  // Columns are read from left to right, once each, since many drivers let SQLGetData move forward
  // only.
  for (size_t i = 0; i < columns.size(); ++i) {
    ReadCell(stmt, static_cast<SQLUSMALLINT>(i + 1), columns[i].kind, &(*row)[i]);
  }
  return true;
}

bool FetchRowInto(OdbcStatement& statement, const std::vector<ColumnInfo>& columns, RowPage* page) {
  SQLHSTMT stmt = Handle(statement);
  if (Check(SQLFetch(stmt), stmt) == SQL_NO_DATA) return false;
  // Created after the fetch succeeded, so the end of the rows leaves the page as it was.
  RowPage::RowWriter writer(page, columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    ReadFieldInto(stmt, static_cast<SQLUSMALLINT>(i + 1), columns[i].kind, writer);
  }
  // Reached once all fields are ended; an exception from one of them skips it, and the row is not
  // committed.
  writer.Commit();
  return true;
}

// Moving on with SQLMoreResults discards unread rows and brings up errors of later statements in a
// batch. The last known count wins: counts of 5, -1 and 2 give 2, while 3 followed by -1 gives 3.
int32_t ReadAllResults(OdbcStatement& statement) {
  SQLHSTMT stmt = Handle(statement);
  int32_t affected = AffectedRows(statement);
  for (;;) {
    SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) break;
    Check(rc, stmt);
    const int32_t count = AffectedRows(statement);
    if (count >= 0) affected = count;
  }
  return affected;
}

int32_t AffectedRows(OdbcStatement& statement) {
  SQLHSTMT stmt = Handle(statement);
  SQLLEN count = -1;
  Check(SQLRowCount(stmt, &count), stmt);
  // A count beyond int32_t is reported as unknown, like a negative one from the driver, instead of
  // being cut to a wrong number.
  if (count < 0 || count > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(count);
}

}  // namespace os::ado
