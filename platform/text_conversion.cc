#include "platform/text_conversion.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the five undefined bytes map to U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

constexpr size_t kMaxChars = size_t{1} << 30;

struct CodePageInfo {
  uint32_t codePage = 65001;
  std::string codeset;  // for iconv when codePage is 0
};

CodePageInfo DetectCodePage() {
  CodePageInfo info;
  // A private locale object: the process-wide locale stays "C" for printf.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return info;
  const char* cs = nl_langinfo_l(CODESET, loc);
  std::string codeset = cs ? cs : "";
  freelocale(loc);
  if (codeset.empty() || strcasecmp(codeset.c_str(), "UTF-8") == 0 ||
      strcasecmp(codeset.c_str(), "utf8") == 0 || strcasecmp(codeset.c_str(), "ANSI_X3.4-1968") == 0 ||
      strcasecmp(codeset.c_str(), "ASCII") == 0) {
    info.codePage = 65001;
  } else if (strcasecmp(codeset.c_str(), "CP1252") == 0 || strcasecmp(codeset.c_str(), "WINDOWS-1252") == 0) {
    info.codePage = 1252;
  } else {
    info.codePage = 0;
    info.codeset = codeset;
  }
  return info;
}

const CodePageInfo& CodePage() {
  static const CodePageInfo info = DetectCodePage();
  return info;
}

// Read once during static initialisation, as the rest of the system expects.
const bool g_ansiIs1252 = CodePage().codePage == 1252;

template <typename Char>
size_t Length(const Char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename Char>
void Wipe(Char* text, size_t count) {
  volatile Char* p = text;
  for (size_t i = 0; i < count; ++i) p[i] = 0;
}

template <typename Char>
Char* HeapCopy(const std::basic_string<Char>& s) {
  Char* p = new (std::nothrow) Char[s.size() + 1];
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(Char));
  p[s.size()] = 0;
  return p;
}

// Decodes UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
void DecodeUtf8Into(const char* text, size_t length, std::u16string& out) {
  out.clear();
  out.reserve(length);
  // Most text is ASCII throughout, which widens unit for unit.
  size_t ascii = 0;
  while (ascii < length && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(text[i]);
  const auto* s = reinterpret_cast<const uint8_t*>(text) + ascii;
  const uint8_t* end = reinterpret_cast<const uint8_t*>(text) + length;
  while (s < end) {
    char16_t buf[256];
    char16_t* t = buf;
    ConversionResult r = Utf8ToUtf16(&s, end, &t, buf + 256, false);
    out.append(buf, t);
    if (r == kTargetExhausted) continue;
    if (r == kConversionOk) break;
    // Skip one ill-formed subpart: the lead byte plus any fitting trail bytes.
    out.push_back(0xFFFD);
    uint8_t b = *s++;
    int trail = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    uint8_t lo = 0x80, hi = 0xBF;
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

std::u16string DecodeUtf8(const char* text, size_t length) {
  std::u16string out;
  DecodeUtf8Into(text, length, out);
  return out;
}

void EncodeUtf8Into(const char16_t* text, size_t length, std::string& out) {
  size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  if (ascii == length) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(text[i]);
    return;
  }
  // Room for the longest form first, written through a pointer and cut back
  // after: a push per byte costs more than the conversion itself.
  out.resize(length * 3);
  char* t = &out[0];
  for (size_t i = 0; i < ascii; ++i) *t++ = static_cast<char>(text[i]);
  for (size_t i = ascii; i < length; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *t++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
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

std::string EncodeUtf8(const char16_t* text, size_t length) {
  std::string out;
  EncodeUtf8Into(text, length, out);
  return out;
}

// Converts through iconv, one unconvertible input unit at a time becoming the
// default character (U+FFFD one way, '?' the other).
template <typename In, typename Out>
bool IconvConvert(const char* to, const char* from, const In* text, size_t length,
                  std::basic_string<Out>& out, Out defaultChar) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  auto* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t inLeft = length * sizeof(In);
  std::vector<char> buf(inLeft * 4 + 16);
  out.clear();
  while (inLeft > 0) {
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(reinterpret_cast<const Out*>(buf.data()), (buf.size() - oLeft) / sizeof(Out));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out.push_back(defaultChar);
    size_t skip = std::min(inLeft, sizeof(In));
    in += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  return true;
}

void AnsiDecodeInto(const char* text, size_t length, std::u16string& out) {
  const CodePageInfo& cp = CodePage();
  if (cp.codePage == 0 &&
      IconvConvert<char, char16_t>("UTF-16LE", cp.codeset.c_str(), text, length, out, u'\xFFFD')) {
    return;
  }
  DecodeUtf8Into(text, length, out);
}

std::u16string AnsiDecode(const char* text, size_t length) {
  std::u16string out;
  AnsiDecodeInto(text, length, out);
  return out;
}

void AnsiEncodeInto(const char16_t* text, size_t length, std::string& out) {
  const CodePageInfo& cp = CodePage();
  if (cp.codePage == 0 && IconvConvert<char16_t, char>(cp.codeset.c_str(), "UTF-16LE", text, length, out, '?')) {
    return;
  }
  EncodeUtf8Into(text, length, out);
}

std::string AnsiEncode(const char16_t* text, size_t length) {
  std::string out;
  AnsiEncodeInto(text, length, out);
  return out;
}

char16_t Cp1252ToWide(uint8_t b) { return b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b; }

char WideToCp1252(char16_t u) {
  if ((u & 0xFF00) == 0) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

template <typename Char>
void Deliver(ConversionHolder<Char>& holder, Char* result, Char** out) {
  if (out) {
    *out = result;
  } else {
    holder.text = result;
    holder.owned = result != nullptr;
  }
}

}  // namespace

template <typename Char>
void ConversionHolder<Char>::Release() {
  if (text) {
    Wipe(text, Length(text));
    if (owned) delete[] text;
  }
  text = nullptr;
  owned = false;
}

template struct ConversionHolder<char16_t>;
template struct ConversionHolder<char>;

void FreeConvertedText(char16_t* text) {
  if (!text) return;
  Wipe(text, Length(text));
  delete[] text;
}

void FreeConvertedText(char* text) {
  if (!text) return;
  Wipe(text, Length(text));
  delete[] text;
}

void NarrowToWide(WideHolder& holder, const char* text, bool windows1252, char16_t** out) {
  holder.Release();
  if (out) *out = nullptr;
  if (!text) return;
  size_t n = Length(text);
  if (n + 1 >= kMaxChars) return;
  if (windows1252) {
    char16_t* result = new (std::nothrow) char16_t[n + 1];
    if (!result) return;
    for (size_t i = 0; i <= n; ++i) result[i] = Cp1252ToWide(static_cast<uint8_t>(text[i]));
    Deliver(holder, result, out);
    return;
  }
  std::u16string w = AnsiDecode(text, n);
  Deliver(holder, HeapCopy(w), out);
  Wipe(w.data(), w.size());
}

void WideToNarrow(NarrowHolder& holder, const char16_t* text, bool windows1252, char** out) {
  holder.Release();
  if (out) *out = nullptr;
  if (!text) return;
  size_t n = Length(text);
  if (n + 1 >= kMaxChars) return;
  if (windows1252) {
    char* result = new (std::nothrow) char[n + 1];
    if (!result) return;
    for (size_t i = 0; i <= n; ++i) result[i] = WideToCp1252(text[i]);
    Deliver(holder, result, out);
    return;
  }
  std::string s = AnsiEncode(text, n);
  Deliver(holder, HeapCopy(s), out);
  Wipe(s.data(), s.size());
}

bool NeedsUnicode(const char16_t* text, size_t length) {
  if (!text) return false;
  if (length == 0) length = Length(text);
  for (size_t i = 0; i < length; ++i) {
    char16_t u = text[i];
    if ((u & 0xFF00) != 0 && WideToCp1252(u) == '?') return true;
  }
  return false;
}

ConversionResult Utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                             char16_t* targetEnd, bool lenient) {
  const uint8_t* s = *source;
  char16_t* t = *target;
  ConversionResult result = kConversionOk;
  while (s < sourceEnd) {
    uint8_t b = *s;
    int trail = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    if (trail >= sourceEnd - s) {
      result = kSourceExhausted;
      break;
    }
    bool legal = trail <= 3 && !(b >= 0x80 && b <= 0xC1) && b <= 0xF4;
    for (int i = 1; legal && i <= trail; ++i) {
      uint8_t c = s[i];
      if (c < 0x80 || c > 0xBF) legal = false;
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
      if (t + 1 >= targetEnd) {
        result = kTargetExhausted;
        break;
      }
      c -= 0x10000;
      *t++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *t++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    s += trail + 1;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult Utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                             uint8_t* targetEnd, bool lenient) {
  const char16_t* s = *source;
  uint8_t* t = *target;
  ConversionResult result = kConversionOk;
  while (s < sourceEnd) {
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

uint32_t AnsiCodePage() { return CodePage().codePage; }

bool AnsiIs1252() { return g_ansiIs1252; }

void AnsiToWideInto(const char* text, size_t length, std::u16string& out) {
  if (AnsiIs1252()) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = Cp1252ToWide(static_cast<uint8_t>(text[i]));
    return;
  }
  AnsiDecodeInto(text, length, out);
}

std::u16string AnsiToWide(const char* text, size_t length) {
  std::u16string out;
  AnsiToWideInto(text, length, out);
  return out;
}

std::u16string AnsiToWide(const std::string& text) { return AnsiToWide(text.data(), text.size()); }

void WideToAnsiInto(const char16_t* text, size_t length, std::string& out) {
  if (AnsiIs1252()) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = WideToCp1252(text[i]);
    return;
  }
  AnsiEncodeInto(text, length, out);
}

std::string WideToAnsi(const std::u16string& text) {
  std::string out;
  WideToAnsiInto(text.data(), text.size(), out);
  return out;
}

std::u16string Utf8ToWide(const std::string& text) { return DecodeUtf8(text.data(), text.size()); }

std::string WideToUtf8(const std::u16string& text) { return EncodeUtf8(text.data(), text.size()); }

void WideToUtf8Into(const char16_t* text, size_t length, std::string& out) { EncodeUtf8Into(text, length, out); }

size_t WideLength(const char16_t* text) { return text ? Length(text) : 0; }
