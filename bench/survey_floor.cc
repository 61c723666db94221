// The floor the survey benchmark measures quorlen against: connects with the
// same connection text through the same driver (with the attributes quorlen
// adds for that driver, so both read the result the same way: streamed, on
// a forward-only cursor), runs the same users query and
// reads every column of every row as the survey's data layer asks for it
// (integers, UTF-16 text, bytes), and does nothing else.
//
//   survey_floor <connection text> <file with the query> [forward|static] [attributes]
//
// "static" asks the driver for a static cursor read a rowset at a time, to
// see what such a cursor costs the driver. `attributes` ("Fetch=100", say)
// go after quorlen's own, so that the benchmark can try other settings of
// the driver. Prints the number of rows, and on
// standard error its own split of the time (connect, execute, fetch, close)
// to set beside quorlen's.
//
// With QUORLEN_FLOOR_HAND_OFF=1 in the environment the rows are read into
// pages of 1024 rows, four pages taking turns as quorlen's are, and a second
// thread reads every byte of each page and gives it back: what handing the
// rows to another processor costs the reading thread on this machine, with
// none of the survey's work.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port/ado/connection_string.h"
#include "port/ado/driver_list.h"

namespace {

std::vector<SQLWCHAR> Wide(const std::string& text) {
  // The bench's texts are ASCII.
  std::vector<SQLWCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRecA(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "survey_floor: %s failed: [%s] %s\n", what, state, message);
  std::exit(1);
}

// Seconds since the last call (or since the program started).
double Lap() {
  static auto last = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last).count();
  last = now;
  return seconds;
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Reads one column of the current row whole, in chunks, after what *out
// holds; false for NULL.
bool ReadColumn(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<unsigned char>* out) {
  unsigned char chunk[8192];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, cType, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) return true;
    if (!Ok(rc)) Fail("SQLGetData", SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NULL_DATA) return false;
    size_t room = cType == SQL_C_WCHAR ? sizeof chunk - sizeof(SQLWCHAR) : sizeof chunk;
    size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room ? room
                                                                                      : static_cast<size_t>(indicator);
    out->insert(out->end(), chunk, chunk + got);
    if (rc == SQL_SUCCESS) return true;
  }
}

// Pages of rows handed from the reading thread to one that reads them
// through and gives them back, the last one given back reused first.
class HandOff {
 public:
  static constexpr size_t kPageRows = 1024;

  HandOff() {
    for (auto& page : pages_) {
      page.reserve(1 << 20);
      free_.push_back(&page);
    }
    reader_ = std::thread([this] { Run(); });
  }
  ~HandOff() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  // The page the next row goes into.
  std::vector<unsigned char>* Page() {
    if (!filling_) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty(); });
      filling_ = free_.back();
      free_.pop_back();
      filling_->clear();
      rows_ = 0;
    }
    return filling_;
  }
  void EndRow() {
    if (++rows_ == kPageRows) HandOver();
  }
  // Hands over what is filled and returns once every page is read.
  void Finish() {
    HandOver();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handed_.empty() && !busy_; });
  }
  unsigned long Sum() const { return sum_; }

 private:
  void HandOver() {
    if (!filling_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handed_.push_back(filling_);
    }
    filling_ = nullptr;
    changed_.notify_all();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !handed_.empty() || closing_; });
      if (handed_.empty()) return;
      std::vector<unsigned char>* page = handed_.front();
      handed_.pop_front();
      busy_ = true;
      lock.unlock();
      unsigned long sum = 0;
      for (unsigned char byte : *page) sum += byte;
      sum_ += sum;
      lock.lock();
      busy_ = false;
      free_.push_back(page);
      changed_.notify_all();
    }
  }

  std::vector<unsigned char> pages_[4];
  std::vector<unsigned char>* filling_ = nullptr;  // the reading thread's
  size_t rows_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<unsigned char>*> free_;
  std::deque<std::vector<unsigned char>*> handed_;
  bool busy_ = false;
  bool closing_ = false;
  unsigned long sum_ = 0;  // the page reader's; read after Finish
  std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: survey_floor <connection text> <query file> [forward|static] [attributes]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream query;
  query << in.rdbuf();
  std::string sql = query.str();
  while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r')) sql.pop_back();
  const bool scrollable = argc > 3 && std::strcmp(argv[3], "static") == 0;

  Lap();
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string connection = argv[1];
  const std::string fixed = os::ado::FixedAttributes(os::ado::KindOfDriver(os::ado::DriverLibrary("SQL Server")));
  if (!fixed.empty()) connection += ";" + fixed;
  if (argc > 4 && argv[4][0] != '\0') connection += std::string(";") + argv[4];
  std::vector<SQLWCHAR> text = Wide(connection);
  if (!Ok(SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    Fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
  }
  const double connectSeconds = Lap();
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  if (scrollable) {
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
  }
  std::vector<SQLWCHAR> statement = Wide(sql);
  if (!Ok(SQLExecDirectW(stmt, statement.data(), SQL_NTS))) Fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
  const double executeSeconds = Lap();

  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  std::vector<SQLSMALLINT> cTypes;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0, nullable = 0;
    SQLDescribeColW(stmt, i, nullptr, 0, nullptr, &sqlType, &size, &digits, &nullable);
    switch (sqlType) {
      case SQL_SMALLINT:
      case SQL_TINYINT:
      case SQL_BIT:
      case SQL_INTEGER:
        cTypes.push_back(SQL_C_SLONG);
        break;
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY:
        cTypes.push_back(SQL_C_BINARY);
        break;
      default:
        cTypes.push_back(SQL_C_WCHAR);
        break;
    }
  }

  long rows = 0;
  size_t bytes = 0;
  std::vector<unsigned char> value;
  const char* handOffSetting = std::getenv("QUORLEN_FLOOR_HAND_OFF");
  std::unique_ptr<HandOff> handOff;
  if (handOffSetting && std::strcmp(handOffSetting, "1") == 0) handOff = std::make_unique<HandOff>();
  for (;;) {
    SQLRETURN rc = scrollable ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) Fail("SQLFetch", SQL_HANDLE_STMT, stmt);
    std::vector<unsigned char>* page = handOff ? handOff->Page() : nullptr;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      if (cTypes[i - 1] == SQL_C_SLONG) {
        SQLINTEGER v = 0;
        SQLLEN indicator = 0;
        if (!Ok(SQLGetData(stmt, i, SQL_C_SLONG, &v, sizeof v, &indicator))) Fail("SQLGetData", SQL_HANDLE_STMT, stmt);
        bytes += sizeof v;
        if (page) page->insert(page->end(), reinterpret_cast<unsigned char*>(&v), reinterpret_cast<unsigned char*>(&v + 1));
      } else if (page) {
        const size_t before = page->size();
        ReadColumn(stmt, i, cTypes[i - 1], page);
        bytes += page->size() - before;
      } else {
        value.clear();
        if (ReadColumn(stmt, i, cTypes[i - 1], &value)) bytes += value.size();
      }
    }
    ++rows;
    if (handOff) handOff->EndRow();
  }
  if (handOff) handOff->Finish();
  const double fetchSeconds = Lap();
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  const double closeSeconds = Lap();
  std::printf("%ld rows, %zu bytes\n", rows, bytes);
  // The second thread's sum, so that its reading cannot be left out.
  if (handOff) std::fprintf(stderr, "hand-off: the page reader summed %lu\n", handOff->Sum());
  std::fprintf(stderr, "timings: connect %.3f s, execute %.3f s, fetch %.3f s, close %.3f s\n", connectSeconds,
               executeSeconds, fetchSeconds, closeSeconds);
  return 0;
}
