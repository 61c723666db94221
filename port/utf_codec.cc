/*
 * Converts between UTF-8 and UTF-16 in two styles. The whole-text forms first try a plain ASCII
 * copy, then replace what is ill-formed with U+FFFD and carry on; the step-wise forms stop at the
 * first problem and leave both pointers at the last complete character. Utf8ToUtf16Into is built
 * on the step-wise decoder, while Utf16ToUtf8Into has its own loop for speed. No state is kept
 * between calls.
 */
#include "port/utf_codec.h"

#include "port/ascii.h"

namespace os {

// Decodes UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
void Utf8ToUtf16Into(const char* text, size_t length, std::u16string& out) {
  // Most text is ASCII throughout, which widens unit for unit.
  if (IsAscii(text, length)) {
    out.resize(length);
    WidenAscii(text, length, out.data());
    return;
  }
  out.clear();
  // Enough for any input, as no byte yields more than one unit: three bytes give one unit, four
  // give two, and a bad byte gives one U+FFFD.
  out.reserve(length);
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(text) + length;
  while (s < end) {
    char16_t buf[256];
    char16_t* t = buf;
    ConversionResult r = Utf8ToUtf16(&s, end, &t, buf + 256, false);
    out.append(buf, t);
    // Only the local buffer is full; s already stands at the next unread character, so another
    // round continues there.
    if (r == kTargetExhausted) continue;
    if (r == kConversionOk) break;
    // Skip one ill-formed subpart: the lead byte plus any fitting trail bytes.
    out.push_back(0xFFFD);
    // Reached for kSourceExhausted as well as kSourceIllegal. Neither ends the text: for E2 41 the
    // decoder reports exhaustion, one U+FFFD replaces E2, and the next round still decodes 41 as
    // 'A'.
    uint8_t b = *s++;
    int trail = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    uint8_t lo = 0x80, hi = 0xBF;
    // Four lead bytes narrow the range of the first trail byte, which rules out overlong forms
    // (E0, F0), surrogates (ED) and values past U+10FFFF (F4). So ED A0 80 becomes three U+FFFD,
    // since A0 does not fit ED, but E2 82 before a letter becomes one.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    for (int i = 0; i < trail && s < end && *s >= lo && *s <= hi; ++i) {
      ++s;
      lo = 0x80;
      hi = 0xBF;
    }
  }
}

size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || length > text.size() - at) return 0;
  // Keeps the payload bits of the lead: five, four or three for lengths 2, 3 and 4. For E2 82 AC,
  // c goes from 0x2 to 0x82 to 0x20AC.
  uint32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  // Two-byte forms need no overlong test, because a lead of C2 or more already gives at least
  // 0x80.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *codePoint = c;
  return length;
}

void Utf16ToUtf8Into(const char16_t* text, size_t length, std::string& out) {
  if (IsAscii(text, length)) {
    out.resize(length);
    NarrowAscii(text, length, out.data());
    return;
  }
  // Room for the longest form first, written through a pointer and cut back
  // after: a push per byte costs more than the conversion itself.
  out.resize(length * 3);
  char* t = &out[0];
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *t++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x800) {
      *t++ = static_cast<char>(0xC0 | (c >> 6));
      *t++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *t++ = static_cast<char>(0xE0 | (c >> 12));
      *t++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *t++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // A pair of two units becomes four bytes: within the room of six.
      *t++ = static_cast<char>(0xF0 | (c >> 18));
      *t++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *t++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *t++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(t - out.data()));
}

ConversionResult Utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target, char16_t* targetEnd,
                             bool lenient) {
  const uint8_t* s = *source;
  char16_t* t = *target;
  ConversionResult result = kConversionOk;
  while (s < sourceEnd) {
    uint8_t b = *s;
    int trail = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    // Keeps the reads of s[i] below inside the source. It runs before the legality test, so a lone
    // FF as the last byte reports kSourceExhausted, not kSourceIllegal.
    if (trail >= sourceEnd - s) {
      result = kSourceExhausted;
      break;
    }
    bool legal = trail <= 3 && !(b >= 0x80 && b <= 0xC1) && b <= 0xF4;
    for (int i = 1; legal && i <= trail; ++i) {
      uint8_t c = s[i];
      if (c < 0x80 || c > 0xBF) legal = false;
      // ED is not tested here: surrogates are left to the check on c below, where lenient decides.
      if (i == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F))) legal = false;
    }
    if (!legal) {
      result = kSourceIllegal;
      break;
    }
    uint32_t c = trail == 0 ? b : b & (0x3F >> trail);
    for (int i = 1; i <= trail; ++i) c = (c << 6) | (s[i] & 0x3F);
    if (t >= targetEnd) {
      result = kTargetExhausted;
      break;
    }
    if (c <= 0xFFFF) {
      if (c >= 0xD800 && c <= 0xDFFF && !lenient) {
        result = kSourceIllegal;
        break;
      }
      *t++ = static_cast<char16_t>(c);
    } else if (c > 0x10FFFF) {
      if (!lenient) {
        result = kSourceIllegal;
        break;
      }
      *t++ = 0xFFFD;
    } else {
      // A pair is stored whole or not at all: with one unit of room left, the character waits for
      // the next call.
      if (t + 1 >= targetEnd) {
        result = kTargetExhausted;
        break;
      }
      c -= 0x10000;
      *t++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *t++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    // The source moves only once the character is stored, so each break above leaves it at the
    // start of the character that stopped the loop.
    s += trail + 1;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult Utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target, uint8_t* targetEnd,
                             bool lenient) {
  const char16_t* s = *source;
  uint8_t* t = *target;
  ConversionResult result = kConversionOk;
  while (s < sourceEnd) {
    // Remembered so that a stop after reading a full pair can step back over both units.
    const char16_t* start = s;
    uint32_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (s < sourceEnd) {
        uint32_t c2 = *s;
        if (c2 >= 0xDC00 && c2 <= 0xDFFF) {
          c = ((c - 0xD800) << 10) + (c2 - 0xDC00) + 0x10000;
          ++s;
        } else if (!lenient) {
          s = start;
          result = kSourceIllegal;
          break;
        }
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF && !lenient) {
      s = start;
      result = kSourceIllegal;
      break;
    }
    int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (targetEnd - t < bytes) {
      s = start;
      result = kTargetExhausted;
      break;
    }
    static constexpr uint8_t kFirstMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte backwards, six bits at a time, until c holds just the lead's bits.
    // U+00E9 stores A9, leaves 3, and the lead becomes C0 | 3 = C3.
    for (int i = bytes - 1; i > 0; --i) {
      t[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    t[0] = static_cast<uint8_t>(c | kFirstMark[bytes]);
    t += bytes;
  }
  *source = s;
  *target = t;
  return result;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16Into(text.data(), text.size(), out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8Into(text.data(), text.size(), out);
  return out;
}

}  // namespace os
