// Feeds arbitrary bytes to the text converters: as UTF-8, as UTF-16 units and
// as Windows-1252 text. Valid input must round-trip exactly, and every result
// code and position must stay within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text_conversion.h"
#include "port/utf_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

bool IsCode(os::ConversionResult r) { return r >= os::kConversionOk && r <= os::kSourceIllegal; }

// UTF-8 -> UTF-16 with `room` units of target; checks positions and returns
// the result with the units produced.
os::ConversionResult ToUtf16(const uint8_t* data, size_t size, size_t room, bool lenient, std::u16string* produced,
                             size_t* consumed) {
  std::vector<char16_t> out(room + 1, u'\x5A5A');
  const uint8_t* s = data;
  char16_t* t = out.data();
  os::ConversionResult r = os::Utf8ToUtf16(&s, data + size, &t, out.data() + room, lenient);
  Check(IsCode(r));
  Check(s >= data && s <= data + size);
  Check(t >= out.data() && t <= out.data() + room);
  Check(out[room] == u'\x5A5A');
  Check((r == os::kConversionOk) == (s == data + size));
  Check(r != os::kTargetExhausted || room - (t - out.data()) < 2);
  produced->assign(out.data(), t);
  *consumed = static_cast<size_t>(s - data);
  return r;
}

os::ConversionResult ToUtf8(const std::u16string& in, size_t room, bool lenient, std::string* produced,
                            size_t* consumed) {
  std::vector<uint8_t> out(room + 1, 0xA5);
  const char16_t* s = in.data();
  uint8_t* t = out.data();
  os::ConversionResult r = os::Utf16ToUtf8(&s, in.data() + in.size(), &t, out.data() + room, lenient);
  Check(IsCode(r) && r != os::kSourceExhausted);
  Check(s >= in.data() && s <= in.data() + in.size());
  Check(t >= out.data() && t <= out.data() + room);
  Check(out[room] == 0xA5);
  Check((r == os::kConversionOk) == (s == in.data() + in.size()));
  Check(r != os::kTargetExhausted || room - (t - out.data()) < 4);
  produced->assign(reinterpret_cast<const char*>(out.data()), reinterpret_cast<const char*>(t));
  *consumed = static_cast<size_t>(s - in.data());
  return r;
}

void FuzzUtf8(const uint8_t* data, size_t size, size_t smallRoom) {
  for (bool lenient : {false, true}) {
    std::u16string wide;
    size_t consumed = 0;
    // One unit per byte is always room enough.
    os::ConversionResult r = ToUtf16(data, size, size, lenient, &wide, &consumed);
    Check(r != os::kTargetExhausted);

    // A smaller target stops at the same characters, only earlier.
    std::u16string part;
    size_t partConsumed = 0;
    os::ConversionResult rs = ToUtf16(data, size, smallRoom, lenient, &part, &partConsumed);
    Check(partConsumed <= consumed && wide.compare(0, part.size(), part) == 0);
    if (rs != os::kTargetExhausted) Check(rs == r && part == wide && partConsumed == consumed);

    // Strictly decoded text is well formed up to the stop, so it must
    // encode back to the very bytes it came from. (Leniently decoded text may
    // hold surrogate halves that encode back as one pair.)
    if (!lenient) {
      std::string back;
      size_t backConsumed = 0;
      Check(ToUtf8(wide, wide.size() * 3, false, &back, &backConsumed) == os::kConversionOk);
      Check(back.size() == consumed && std::memcmp(back.data(), data, consumed) == 0);
    }
  }

  // The replacing decoder takes anything; well-formed text passes unchanged.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::u16string decoded = Utf8ToWide(text);
  Check(decoded.size() <= size);
  std::u16string strict;
  size_t consumed = 0;
  if (ToUtf16(data, size, size, false, &strict, &consumed) == os::kConversionOk) {
    Check(decoded == strict);
    Check(WideToUtf8(decoded) == text);
  }
}

void FuzzUtf16(const uint8_t* data, size_t size, size_t smallRoom) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);

  // Lenient encoding takes every unit sequence and decodes back unchanged.
  std::string utf8;
  size_t consumed = 0;
  Check(ToUtf8(units, units.size() * 3, true, &utf8, &consumed) == os::kConversionOk);
  std::u16string back;
  size_t backConsumed = 0;
  Check(ToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), units.size(), true, &back, &backConsumed) ==
        os::kConversionOk);
  Check(back == units);

  // Strict encoding converts the same prefix up to its stop.
  std::string strict;
  os::ConversionResult r = ToUtf8(units, units.size() * 3, false, &strict, &consumed);
  Check(r != os::kTargetExhausted);
  Check(utf8.compare(0, strict.size(), strict) == 0);
  std::string part;
  size_t partConsumed = 0;
  ToUtf8(units, smallRoom, false, &part, &partConsumed);
  Check(partConsumed <= consumed && strict.compare(0, part.size(), part) == 0);
  size_t terminated = std::min(units.find(u'\0'), units.size());
  Check(NeedsUnicode(units.c_str(), 0) == (terminated > 0 && NeedsUnicode(units.c_str(), terminated)));
}

void Fuzz1252(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  WideHolder wide;
  NarrowToWide(wide, text.c_str(), true);
  Check(wide.text != nullptr && WideLength(wide.text) == text.size());
  Check(!NeedsUnicode(wide.text, 0));
  NarrowHolder narrow;
  WideToNarrow(narrow, wide.text, true);
  Check(narrow.text != nullptr && std::strlen(narrow.text) == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    Check(static_cast<uint8_t>(narrow.text[i]) == (undefined ? 0x81 : b));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  size_t smallRoom = size > 0 ? data[0] % 8 : 0;
  FuzzUtf8(data, size, smallRoom);
  FuzzUtf16(data, size, smallRoom);
  Fuzz1252(data, size);
  return 0;
}
