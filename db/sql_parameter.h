// Statement parameters for the parameterised forms of the connection item:
// positional values for the "?" markers of a statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SqlParameter {
  enum class Kind { kNull, kInt32, kText, kBytes };

  static SqlParameter Null() { return SqlParameter(); }
  static SqlParameter Int32(int32_t value) {
    SqlParameter p;
    p.kind = Kind::kInt32;
    p.integer = value;
    return p;
  }
  static SqlParameter Text(std::u16string value) {
    SqlParameter p;
    p.kind = Kind::kText;
    p.text = std::move(value);
    return p;
  }
  static SqlParameter Bytes(std::vector<uint8_t> value) {
    SqlParameter p;
    p.kind = Kind::kBytes;
    p.bytes = std::move(value);
    return p;
  }

  Kind kind = Kind::kNull;
  int32_t integer = 0;
  std::u16string text;
  std::vector<uint8_t> bytes;
};

// A stored procedure call: the procedure's name (letters, digits, "_" and
// "." only) and its input parameters in order.
struct StoredProcedure {
  std::string name;
  std::vector<SqlParameter> parameters;
};
