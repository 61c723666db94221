#include "log/escape.h"

#include <cstdint>

#include "platform/text_conversion.h"
#include "port/number_text.h"
#include "port/secure_memory.h"
#include "port/utf_codec.h"

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
// The longest escapes: "\uXXXX" for one UTF-16 unit, "\xNN" for one byte
// (a character of two or three bytes escapes to at most six).
constexpr size_t kMostEscapedUnits = 6;
constexpr size_t kMostEscapedBytes = 4;

bool NeedsEscape(uint32_t c) {
  return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

template <typename String>
void AppendEscape(String& out, uint32_t c) {
  out.push_back('\\');
  if (c == '\r') {
    out.push_back('r');
  } else if (c == '\n') {
    out.push_back('n');
  } else if (c > 0xFF) {
    out.push_back('u');
    os::AppendHex(out, c, 4);
  } else {
    out.push_back('x');
    os::AppendHex(out, c, 2);
  }
}

}  // namespace

bool HasControls(const std::u16string& text) {
  // Every log line passes here and almost none holds a control: the test
  // runs branch-free over the whole text, many units at a time, instead of
  // stopping at the first.
  // Kept in 16 bits, so that eight units go in one step.
  uint16_t found = 0;
  for (char16_t c : text) {
    const uint16_t u = c;
    found |= static_cast<uint16_t>(static_cast<uint16_t>(u < 0x20) & static_cast<uint16_t>(u != u'\t'));
    found |= static_cast<uint16_t>(static_cast<uint16_t>(u - 0x7F) <= 0x9F - 0x7F);
    found |= static_cast<uint16_t>(static_cast<uint16_t>(u | 1) == 0x2029);
  }
  return found != 0;
}

void EscapeControls(std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && !NeedsEscape(text[i])) ++i;
  if (i == text.size()) return;  // the usual case: nothing to do, nothing copied
  // Log text may hold a secret: the escaped copy gets its whole room at
  // once (six units at most for each), so it never moves, and the text it
  // replaces is wiped.
  std::u16string out;
  out.reserve(text.size() * kMostEscapedUnits);
  out.assign(text, 0, i);
  for (; i < text.size(); ++i) {
    if (NeedsEscape(text[i])) {
      AppendEscape(out, text[i]);
    } else {
      out.push_back(text[i]);
    }
  }
  text.swap(out);
  os::WipeString(out);
}

std::string EscapeControls(const std::string& text) {
  const bool utf8 = AnsiCodePage() == kUtf8CodePage;
  // Made in room reserved once (four bytes at most for each), so that no
  // copy of the text is left behind in freed memory.
  std::string out;
  out.reserve(text.size() * kMostEscapedBytes);
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 || !utf8) {
      // In a single-byte code page only C0 and DEL are controls for certain.
      if (byte < 0x80 && NeedsEscape(byte)) {
        AppendEscape(out, byte);
      } else {
        out.push_back(text[i]);
      }
      ++i;
      continue;
    }
    uint32_t c = 0;
    const size_t length = os::Utf8SequenceAt(text, i, &c);
    if (length == 0) {
      AppendEscape(out, byte);
      ++i;
    } else if (NeedsEscape(c)) {
      AppendEscape(out, c);
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}
