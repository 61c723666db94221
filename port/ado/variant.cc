/*
 * Builds, refills and reads a tagged value that keeps separate storage for integers, dates, text
 * and bytes. The tag alone says which storage is current: setters write the tag and at most one
 * storage, so the others may still hold earlier contents. The readers therefore check the tag
 * before touching a storage, and an empty or null value raises a type mismatch in each of them.
 * Integers of every width share one 64-bit storage, and integer text is parsed anew at each
 * numeric read.
 */
#include "port/ado/variant.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"

namespace os::ado {

namespace {

// Being noreturn lets the readers end their default branch without a return value.
[[noreturn]] void TypeMismatch() { throw ComError(kTypeMismatch, u"Type mismatch."); }

[[noreturn]] void Overflow() { throw ComError(kDataOverflow, u"Value does not fit a 32-bit integer."); }

// Decimal integer text (blanks around it allowed), as a variant coercion
// would take it, at full width; anything else is a mismatch.
int64_t ParseInteger64(const std::u16string& text) {
  std::string ascii;
  for (char16_t c : text) {
    // Checked before the cast to char, which would otherwise drop the high byte and could turn a
    // foreign character into a digit.
    if (c > 0x7F) TypeMismatch();
    ascii.push_back(static_cast<char>(c));
  }
  const char* begin = ascii.c_str();
  char* end = nullptr;
  // strtoll sets errno on failure but does not reset it on success, so an ERANGE left from an
  // earlier call would reject good text.
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  while (*end == ' ') ++end;
  // "12 " passes because the blanks were skipped, while "12a" stops at the letter.
  if (end == begin || *end != '\0' || errno == ERANGE) TypeMismatch();
  return value;
}

int32_t Narrow32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) Overflow();
  return static_cast<int32_t>(value);
}

// Decimal integer text in the 32-bit range; text beyond it does not
// coerce at all, as a variant's text-to-integer coercion refuses it.
int32_t ParseInteger(const std::u16string& text) {
  const int64_t value = ParseInteger64(text);
  // "2147483648" parses at 64 bits but is a type mismatch here, where Narrow32 reports the same
  // number as an overflow.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) TypeMismatch();
  return static_cast<int32_t>(value);
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = kVariantNull;
  return v;
}

Variant Variant::FromInt16(int16_t value) {
  Variant v;
  v.type_ = kVariantInt16;
  v.integer_ = value;
  return v;
}

Variant Variant::FromInt32(int32_t value) {
  Variant v;
  v.type_ = kVariantInt32;
  v.integer_ = value;
  return v;
}

Variant Variant::FromInt64(int64_t value) {
  Variant v;
  v.type_ = kVariantInt64;
  v.integer_ = value;
  return v;
}

Variant Variant::FromText(std::u16string text) {
  Variant v;
  v.type_ = kVariantText;
  v.text_ = std::move(text);
  return v;
}

Variant Variant::FromDate(double oleDate) {
  Variant v;
  v.type_ = kVariantDate;
  v.date_ = oleDate;
  return v;
}

Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.type_ = kVariantArray | kVariantByte;
  v.bytes_ = std::move(bytes);
  return v;
}

// Text and byte buffers stay filled; only the tag hides them.
void Variant::SetNull() { type_ = kVariantNull; }

void Variant::SetInt16(int16_t value) {
  type_ = kVariantInt16;
  integer_ = value;
}

void Variant::SetInt64(int64_t value) {
  type_ = kVariantInt64;
  integer_ = value;
}

void Variant::SetInt32(int32_t value) {
  type_ = kVariantInt32;
  integer_ = value;
}

void Variant::SetDate(double oleDate) {
  type_ = kVariantDate;
  date_ = oleDate;
}

// The tag is set before the caller fills the text, and clear() leaves the capacity for reuse.
std::u16string& Variant::ResetText() {
  type_ = kVariantText;
  text_.clear();
  return text_;
}

std::vector<uint8_t>& Variant::ResetBytes() {
  type_ = kVariantArray | kVariantByte;
  bytes_.clear();
  return bytes_;
}

int16_t Variant::Int16() const {
  switch (type_) {
    case kVariantInt16:
    case kVariantInt32:
    case kVariantInt64:
      // An integer of 40000 (0x9C40) comes out as -25536.
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(integer_) & 0xFFFFu));
    case kVariantText:
      // Text must fit 32 bits before it is cut to 16: "70000" gives 4464.
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ParseInteger(text_)) & 0xFFFFu));
    default:
      TypeMismatch();
  }
}

int32_t Variant::Int32() const {
  switch (type_) {
    case kVariantInt16:
    case kVariantInt32:
      return static_cast<int32_t>(integer_);
    case kVariantInt64:
      return Narrow32(integer_);
    case kVariantText:
      return ParseInteger(text_);
    default:
      TypeMismatch();
  }
}

int64_t Variant::Int64() const {
  switch (type_) {
    case kVariantInt16:
    case kVariantInt32:
    case kVariantInt64:
      return integer_;
    case kVariantText:
      return ParseInteger64(text_);
    default:
      TypeMismatch();
  }
}

std::u16string Variant::Text() const {
  switch (type_) {
    case kVariantText:
      return text_;
    case kVariantInt16:
    case kVariantInt32:
    case kVariantInt64: {
      std::string digits = std::to_string(integer_);
      // Digits and a minus sign are ASCII, so widening char by char is exact.
      return std::u16string(digits.begin(), digits.end());
    }
    default:
      TypeMismatch();
  }
}

double Variant::Date() const {
  if (type_ != kVariantDate) TypeMismatch();
  return date_;
}

const std::vector<uint8_t>& Variant::Bytes() const {
  // The parentheses are needed, since != binds tighter than |.
  if (type_ != (kVariantArray | kVariantByte)) TypeMismatch();
  return bytes_;
}

}  // namespace os::ado
