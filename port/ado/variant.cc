#include "port/ado/variant.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"

namespace {

[[noreturn]] void TypeMismatch() { throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch."); }

// Decimal integer text (blanks around it allowed), as a variant coercion
// would take it; anything else is a mismatch.
int32_t ParseInteger(const std::u16string& text) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) TypeMismatch();
    ascii.push_back(static_cast<char>(c));
  }
  const char* begin = ascii.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  while (*end == ' ') ++end;
  if (end == begin || *end != '\0' || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    TypeMismatch();
  }
  return static_cast<int32_t>(value);
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = VT_NULL;
  return v;
}

Variant Variant::FromInt16(int16_t value) {
  Variant v;
  v.type_ = VT_I2;
  v.integer_ = value;
  return v;
}

Variant Variant::FromInt32(int32_t value) {
  Variant v;
  v.type_ = VT_I4;
  v.integer_ = value;
  return v;
}

Variant Variant::FromText(std::u16string text) {
  Variant v;
  v.type_ = VT_BSTR;
  v.text_ = std::move(text);
  return v;
}

Variant Variant::FromDate(double oleDate) {
  Variant v;
  v.type_ = VT_DATE;
  v.date_ = oleDate;
  return v;
}

Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.type_ = VT_ARRAY | VT_UI1;
  v.bytes_ = std::move(bytes);
  return v;
}

void Variant::SetNull() { type_ = VT_NULL; }

void Variant::SetInt16(int16_t value) {
  type_ = VT_I2;
  integer_ = value;
}

void Variant::SetInt32(int32_t value) {
  type_ = VT_I4;
  integer_ = value;
}

void Variant::SetDate(double oleDate) {
  type_ = VT_DATE;
  date_ = oleDate;
}

std::u16string& Variant::ResetText() {
  type_ = VT_BSTR;
  text_.clear();
  return text_;
}

std::vector<uint8_t>& Variant::ResetBytes() {
  type_ = VT_ARRAY | VT_UI1;
  bytes_.clear();
  return bytes_;
}

int16_t Variant::Int16() const {
  switch (type_) {
    case VT_I2:
    case VT_I4:
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(integer_) & 0xFFFFu));
    case VT_BSTR:
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ParseInteger(text_)) & 0xFFFFu));
    default:
      TypeMismatch();
  }
}

int32_t Variant::Int32() const {
  switch (type_) {
    case VT_I2:
    case VT_I4:
      return integer_;
    case VT_BSTR:
      return ParseInteger(text_);
    default:
      TypeMismatch();
  }
}

std::u16string Variant::Text() const {
  switch (type_) {
    case VT_BSTR:
      return text_;
    case VT_I2:
    case VT_I4: {
      std::string digits = std::to_string(integer_);
      return std::u16string(digits.begin(), digits.end());
    }
    default:
      TypeMismatch();
  }
}

double Variant::Date() const {
  if (type_ != VT_DATE) TypeMismatch();
  return date_;
}

const std::vector<uint8_t>& Variant::Bytes() const {
  if (type_ != (VT_ARRAY | VT_UI1)) TypeMismatch();
  return bytes_;
}
