// The value of one field or parameter: null, a 16- or 32-bit integer, UTF-16
// text, an OLE automation date or a byte array, tagged like an OLE variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os::ado {

enum VariantType : uint16_t {
  kVariantEmpty = 0,
  kVariantNull = 1,
  kVariantInt16 = 2,
  kVariantInt32 = 3,
  kVariantDate = 7,
  kVariantText = 8,
  kVariantByte = 17,
  kVariantInt64 = 20,
  kVariantArray = 0x2000,
};

class Variant {
 public:
  Variant() = default;

  static Variant Null();
  static Variant FromInt16(int16_t value);
  static Variant FromInt32(int32_t value);
  static Variant FromInt64(int64_t value);
  static Variant FromText(std::u16string text);
  static Variant FromDate(double oleDate);
  static Variant FromBytes(std::vector<uint8_t> bytes);

  // In-place setters for a value that is filled again and again (a cursor's
  // current row): the text and byte buffers keep their room.
  void SetNull();
  void SetInt16(int16_t value);
  void SetInt32(int32_t value);
  void SetInt64(int64_t value);
  void SetDate(double oleDate);
  // Make this an empty text (or byte array) value and hand out its storage
  // to be filled.
  std::u16string& ResetText();
  std::vector<uint8_t>& ResetBytes();

  uint16_t Type() const { return type_; }
  bool IsNull() const { return type_ == kVariantNull; }

  // The 16-bit integer content: for a 32-bit integer its low 16 bits, as the
  // shared storage of an OLE variant gives them. Integer text is taken at
  // its value. Anything else raises a type-mismatch ComError.
  int16_t Int16() const;
  // The 32-bit integer content (a 16-bit value widened with its sign). A
  // 64-bit value outside the 32-bit range raises a data-overflow ComError
  // (integer text a type mismatch): it is never cut.
  int32_t Int32() const;
  // The integer content at full width.
  int64_t Int64() const;
  // Text of a text value; integers are written in decimal. Null, dates and
  // byte arrays raise a type-mismatch ComError.
  std::u16string Text() const;
  // The text of a text value where it is kept, without a copy; null for
  // every other type.
  const std::u16string* StoredText() const { return type_ == kVariantText ? &text_ : nullptr; }
  // The OLE date of a date value; anything else raises a type mismatch.
  double Date() const;
  // The bytes of a byte array; anything else raises a type mismatch.
  const std::vector<uint8_t>& Bytes() const;

 private:
  uint16_t type_ = kVariantEmpty;
  int64_t integer_ = 0;
  double date_ = 0;
  std::u16string text_;
  std::vector<uint8_t> bytes_;
};

}  // namespace os::ado
