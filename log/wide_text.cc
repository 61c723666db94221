#include "log/wide_text.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "log/plain_print.h"
#include "log/escape.h"
#include "platform/text_conversion.h"
#include "port/ascii.h"
#include "port/secure_memory.h"

// The wide formatter hands each conversion it has parsed and checked to
// snprintf one directive at a time, so those formats are never literals.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// Appends at most `room` units of `text` to `out`; false when some did not fit.
bool AppendWithin(std::u16string& out, const char16_t* text, size_t n, size_t room) {
  out.append(text, n < room ? n : room);
  return n <= room;
}

// Appends one converted argument of a wide format, at most `room` units of
// it. `directive` is the narrow conversion directive ("%-5d" and the like)
// for the numeric cases. Scratch that held argument text is wiped.
void AppendFormatted(std::u16string& out, size_t room, const std::string& directive, char conv,
                     const std::string& lengthMod, va_list& args) {
  char buf[512];
  switch (conv) {
    case 's':
    case 'S': {
      bool narrow = conv == 'S' || lengthMod == "h";
      std::u16string narrowValue;
      const char16_t* value = u"(null)";
      size_t length = 6;
      if (narrow) {
        const char* s = va_arg(args, const char*);
        if (s) {
          AnsiToWideInto(s, strlen(s), narrowValue);
          value = narrowValue.c_str();
          length = narrowValue.size();
        }
      } else {
        const char16_t* s = va_arg(args, const char16_t*);
        if (s) {
          value = s;
          length = std::char_traits<char16_t>::length(s);
        }
      }
      // Width and precision apply to characters; let snprintf work them out on
      // a placeholder of the same length.
      std::string placeholderDirective = directive;
      placeholderDirective.back() = 's';
      std::string placeholder(length, 'x');
      int n = snprintf(buf, sizeof buf, placeholderDirective.c_str(), placeholder.c_str());
      if (n >= 0) {
        size_t width = static_cast<size_t>(n);
        size_t shown = std::min(length, width);
        size_t pad = width - shown;
        bool left = directive.find('-') != std::string::npos;
        if (!left) {
          const size_t p = std::min(pad, room);
          out.append(p, u' ');
          room -= p;
        }
        const size_t before = out.size();
        AppendWithin(out, value, shown, room);
        room -= out.size() - before;
        if (left) out.append(std::min(pad, room), u' ');
      }
      os::WipeString(narrowValue);
      return;
    }
    case 'c':
    case 'C': {
      const char16_t c = static_cast<char16_t>(va_arg(args, int));
      // Width and flags as snprintf gives them to a stand-in character.
      std::string placeholderDirective = directive;
      placeholderDirective.back() = 'c';
      const int n = snprintf(buf, sizeof buf, placeholderDirective.c_str(), 'x');
      for (int i = 0; i < n && i < static_cast<int>(sizeof buf) - 1 && room > 0; ++i, --room) {
        out.push_back(buf[i] == 'x' ? c : static_cast<char16_t>(static_cast<unsigned char>(buf[i])));
      }
      return;
    }
    default:
      break;
  }
  // Numbers and pointers, each read as the type its length letter names and
  // printed whole, however wide the field.
  std::string printed;
  auto print = [&](auto value) {
    const int n = snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) return;
    printed.resize(static_cast<size_t>(n) + 1);
    snprintf(&printed[0], printed.size(), directive.c_str(), value);
    printed.resize(static_cast<size_t>(n));
  };
  switch (conv) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      if (lengthMod == "L") {
        print(va_arg(args, long double));
      } else {
        print(va_arg(args, double));
      }
      break;
    case 'p':
      print(va_arg(args, void*));
      break;
    default:
      if (lengthMod == "ll") {
        print(va_arg(args, long long));
      } else if (lengthMod == "l") {
        print(va_arg(args, long));
      } else if (lengthMod == "z") {
        print(va_arg(args, size_t));
      } else if (lengthMod == "j") {
        print(va_arg(args, intmax_t));
      } else if (lengthMod == "t") {
        print(va_arg(args, ptrdiff_t));
      } else {
        print(va_arg(args, int));
      }
      break;
  }
  for (size_t i = 0; i < printed.size() && room > 0; ++i, --room) {
    out.push_back(static_cast<unsigned char>(printed[i]));
  }
  os::WipeString(printed);
}

}  // namespace

WideText::WideText(const char16_t* text) { Assign(text); }

WideText::WideText(const WideText& other) { *this = other; }

WideText& WideText::operator=(const WideText& other) {
  if (this != &other) {
    Clear();
    hasText_ = other.hasText_;
    printable_ = other.printable_;
    if (other.wideStale_) {
      narrow_ = other.narrow_;
      narrowLength_ = other.narrowLength_;
      narrowValid_ = true;
      wideStale_ = true;
    } else {
      text_ = other.text_;
    }
  }
  return *this;
}

WideText::~WideText() { Clear(); }

void WideText::Clear() {
  os::WipeString(text_);
  hasText_ = false;
  printable_ = false;
  WipeNarrow();
  wideStale_ = false;
}

void WideText::WipeNarrow() const {
  if (narrowLength_ != 0) os::WipeMemory(&narrow_[0], narrowLength_);
  narrowLength_ = 0;
  narrowValid_ = false;
}

void WideText::MakeWide() const {
  text_.resize(narrowLength_);
  os::WidenAscii(narrow_.data(), narrowLength_, text_.data());
  wideStale_ = false;
}

void WideText::Assign(const char* narrow) {
  Clear();
  if (!narrow) return;
  // The same rule as NarrowToWide (the Windows-1252 table exactly when the
  // ANSI code page is 1252), straight into this text's own buffer.
  AnsiToWideInto(narrow, strlen(narrow), text_);
  hasText_ = true;
}

void WideText::Assign(const char16_t* wide) {
  Clear();
  if (!wide) return;
  text_ = wide;
  hasText_ = true;
}

void WideText::Assign(const char16_t* wide, size_t count) {
  Clear();
  if (!wide) return;
  size_t n = 0;
  while (n < count && wide[n] != 0) ++n;
  text_.assign(wide, n);
  hasText_ = true;
}

void WideText::AssignUnits(const void* units, size_t count) {
  Clear();
  text_.resize(count);
  if (count > 0) std::memcpy(&text_[0], units, count * sizeof(char16_t));
  hasText_ = true;
}

void WideText::AssignPrintable(const char* text, size_t length) {
  if (!text_.empty()) os::WipeString(text_);
  const size_t old = narrowLength_;  // 0 unless the narrow text was valid
  if (narrow_.size() < length) {
    os::WipeString(narrow_);
    narrow_.resize(length);
  }
  if (narrow_.size() < narrow_.capacity()) narrow_.resize(narrow_.capacity());  // zeros past the text
  if (length > 0) std::memcpy(&narrow_[0], text, length);
  if (old > length) os::WipeMemory(&narrow_[length], old - length);
  narrowLength_ = length;
  hasText_ = true;
  narrowValid_ = true;
  wideStale_ = true;
  printable_ = true;
}

void WideText::Append(const char16_t* wide) {
  if (!wide) return;
  if (wideStale_) MakeWide();
  WipeNarrow();
  printable_ = false;
  text_ += wide;
  hasText_ = true;
}

int WideText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = FormatV(format, args);
  va_end(args);
  return r;
}

int WideText::FormatV(const char* format, va_list args) {
  if (!format) {
    Clear();
    return -1;
  }
  const int r = PrintPlainInPlace(format, args);
  if (r != -2) return r;
  Clear();
  char buf[kFormatLimit];
  int n = vsnprintf(buf, sizeof buf, format, args);
  buf[kFormatLimit - 1] = '\0';
  if (n >= static_cast<int>(kFormatLimit)) n = -1;
  Assign(buf);
  os::WipeMemory(buf, sizeof buf);
  return n;
}

int WideText::PrintPlainInPlace(const char* format, va_list args) {
  // The print goes straight into the narrow buffer, over the text held
  // before: no scratch copy is made (and wiped), and of the old text only
  // the bytes the new one does not cover are wiped. The buffer's whole room
  // is used, so that a record reused for lines of like lengths prints once.
  // With the string's size kept at its room (narrowLength_), the log calls
  // of a survey of 100,000 users took 366 M instructions against 400 M when
  // each print resized the string; that first form had taken 436 M against
  // the scratch print's 450 M (callgrind,
  // bench/results/2026-12-18-log-path-instructions.txt).
  if (!text_.empty()) os::WipeString(text_);
  const size_t old = narrowLength_;  // 0 unless the narrow text was valid
  hasText_ = false;
  printable_ = false;
  narrowValid_ = false;
  wideStale_ = false;
  constexpr size_t kMost = kFormatLimit - 1;
  if (narrow_.size() < narrow_.capacity()) narrow_.resize(narrow_.capacity());  // zeros past the text
  size_t room = narrow_.size() < kMost ? narrow_.size() : kMost;
  int r = PrintPlain(&narrow_[0], room + 1, format, args);
  if (r >= 0 && static_cast<size_t>(r) > room && room < kMost) {
    // Too long for the room this text has had: printed again into a buffer
    // of its length, the cut print wiped before the old buffer is let go.
    os::WipeString(narrow_);
    narrow_.resize(static_cast<size_t>(r) < kMost ? static_cast<size_t>(r) : kMost);
    narrow_.resize(narrow_.capacity());
    room = narrow_.size() < kMost ? narrow_.size() : kMost;
    r = PrintPlain(&narrow_[0], room + 1, format, args);
  }
  if (r == -2) {
    // Not plain: the beginning it printed goes, and whatever the old text left.
    os::WipeMemory(&narrow_[0], narrow_.size());
    narrowLength_ = 0;
    return -2;
  }
  const size_t total = static_cast<size_t>(r);
  const bool cut = total > kMost;
  // A plain print holds no NUL: its length is known without a search.
  const size_t length = cut ? kMost : total;
  if (old > length) os::WipeMemory(&narrow_[length], old - length);
  narrowLength_ = length;
  hasText_ = true;
  if (os::IsPrintableAscii(narrow_.data(), length) && AnsiCodePage() != 0) {
    narrowValid_ = true;
    wideStale_ = true;
    printable_ = true;
  } else {
    AnsiToWideInto(narrow_.data(), length, text_);
    WipeNarrow();
  }
  return cut ? -1 : static_cast<int>(length);
}

int WideText::FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = FormatWV(format, args);
  va_end(args);
  return r;
}

int WideText::FormatWV(const char16_t* format, va_list args) {
  Clear();
  if (!format) return -1;
  // Formatted in place, within room reserved up front: the text never moves
  // while it grows, so no copy of it is left behind in freed memory. One
  // unit beyond the limit tells a cut line from a full one.
  std::u16string& out = text_;
  out.reserve(kFormatLimit + 1);
  const size_t cap = kFormatLimit;
  va_list ap;
  va_copy(ap, args);
  for (const char16_t* f = format; *f && out.size() < cap;) {
    if (*f != u'%') {
      out.push_back(*f++);
      continue;
    }
    if (f[1] == u'%') {
      out.push_back(u'%');
      f += 2;
      continue;
    }
    std::string directive = "%";
    ++f;
    while (*f && std::strchr("-+ #0", static_cast<char>(*f)) && *f < 0x80) directive.push_back(static_cast<char>(*f++));
    auto takeNumber = [&] {
      if (*f == u'*') {
        directive += std::to_string(va_arg(ap, int));
        ++f;
      }
      while (*f >= u'0' && *f <= u'9') directive.push_back(static_cast<char>(*f++));
    };
    takeNumber();
    if (*f == u'.') {
      directive.push_back('.');
      ++f;
      takeNumber();
    }
    std::string lengthMod;
    while (*f == u'h' || *f == u'l' || *f == u'z' || *f == u'j' || *f == u't' || *f == u'L') {
      lengthMod.push_back(static_cast<char>(*f++));
    }
    if (!*f) break;
    char conv = static_cast<char>(*f++);
    std::string narrowDirective = directive;
    if (conv != 's' && conv != 'S' && conv != 'c' && conv != 'C') {
      if (lengthMod == "l" || lengthMod == "ll" || lengthMod == "z" || lengthMod == "j" || lengthMod == "t" ||
          lengthMod == "h" || lengthMod == "hh" || lengthMod == "L") {
        narrowDirective += lengthMod;
      }
    }
    narrowDirective.push_back(conv == 'S' ? 's' : conv);
    AppendFormatted(out, cap - out.size(), narrowDirective, conv, lengthMod, ap);
  }
  va_end(ap);
  int r = static_cast<int>(out.size());
  if (out.size() > kFormatLimit - 1) {
    for (size_t i = kFormatLimit - 1; i < out.size(); ++i) out[i] = 0;
    out.resize(kFormatLimit - 1);
    r = -1;
  }
  hasText_ = true;
  return r;
}

void WideText::Trim(bool leading, bool trailing) {
  if (wideStale_) {
    // Printable ASCII stays so when trimmed: the narrow text is trimmed alone.
    size_t end = narrowLength_;
    if (trailing) {
      while (end > 0 && IsSpace(static_cast<unsigned char>(narrow_[end - 1]))) --end;
    }
    size_t begin = 0;
    if (leading) {
      while (begin < end && IsSpace(static_cast<unsigned char>(narrow_[begin]))) ++begin;
    }
    if (begin == 0 && end == narrowLength_) return;
    std::memmove(&narrow_[0], narrow_.data() + begin, end - begin);
    os::WipeMemory(&narrow_[end - begin], narrowLength_ - (end - begin));
    narrowLength_ = end - begin;
    return;
  }
  WipeNarrow();
  if (trailing) {
    size_t n = text_.size();
    while (n > 0 && IsSpace(text_[n - 1])) --n;
    for (size_t i = n; i < text_.size(); ++i) text_[i] = 0;
    text_.resize(n);
  }
  if (leading) {
    size_t i = 0;
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    text_.erase(0, i);
  }
}

void WideText::EscapeControls() {
  if (printable_ || !HasControls(text_)) return;
  WipeNarrow();
  // Escaped where it lies: the escaping wipes the text it replaces, which
  // may hold a secret that was formatted into it.
  ::EscapeControls(text_);
}

const char* WideText::Narrow() const {
  if (!narrowValid_) {
    WideToAnsiInto(text_.data(), text_.size(), narrow_);
    narrowLength_ = narrow_.size();
    narrowValid_ = true;
  }
  return narrow_.c_str();
}
