#include "log/captured_print.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "port/number_text.h"
#include "port/secure_memory.h"

namespace {

// A text longer than this counts as this long: no print of the logger's
// 1024-byte limit shows more of it, and the print is then known to be cut.
constexpr size_t kTextLimit = 1024;

// The directive at `f` (which points at its "%"): its letter and whether it
// has the "l" modifier. False when it is not one a plain format may hold.
bool PlainDirective(const char* f, char* conv, bool* isLong) {
  *isLong = f[1] == 'l';
  *conv = f[*isLong ? 2 : 1];
  const char c = *conv;
  return *isLong ? (c == 'd' || c == 'i' || c == 'u') : (c == 's' || c == 'd' || c == 'i' || c == 'u' || c == '%');
}

// A number as printed: its magnitude and sign.
struct Number {
  unsigned long long magnitude;
  bool negative;
};

Number SignedNumber(long long value) {
  // Negated in unsigned arithmetic, which the smallest value survives.
  const bool negative = value < 0;
  return {negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value), negative};
}

// Arguments straight from the caller's list.
class ListArguments {
 public:
  explicit ListArguments(va_list args) { va_copy(ap_, args); }
  ~ListArguments() { va_end(ap_); }
  ListArguments(const ListArguments&) = delete;
  ListArguments& operator=(const ListArguments&) = delete;

  // The next %s argument, "(null)" for a null pointer.
  const char* NextText() {
    const char* t = va_arg(ap_, const char*);
    return t ? t : "(null)";
  }
  void Text(const char** text, size_t* length) {
    *text = NextText();
    *length = std::strlen(*text);
  }
  Number Take(char conv, bool isLong) {
    if (conv == 'u') return {isLong ? va_arg(ap_, unsigned long) : va_arg(ap_, unsigned int), false};
    return SignedNumber(isLong ? va_arg(ap_, long) : va_arg(ap_, int));
  }

 private:
  va_list ap_;
};

// Arguments from a capture, in the layout CapturedPrint keeps.
class KeptArguments {
 public:
  explicit KeptArguments(const char* at) : at_(at) {}

  void Text(const char** text, size_t* length) {
    std::memcpy(length, at_, sizeof *length);
    *text = at_ + sizeof *length;
    at_ += sizeof *length + *length;
  }
  Number Take(char conv, bool) {
    uint64_t bits;
    std::memcpy(&bits, at_, sizeof bits);
    at_ += sizeof bits;
    if (conv == 'u') return {bits, false};
    return SignedNumber(static_cast<long long>(bits));
  }

 private:
  const char* at_;
};

// The one printer of plain formats. Writes at most size - 1 bytes and a
// terminator; returns the print's whole length, or SIZE_MAX when the format
// is not plain (`buf` may then hold the print's beginning).
template <typename Arguments>
size_t PrintFormat(char* buf, size_t size, const char* format, Arguments& args) {
  size_t total = 0;
  const size_t last = size - 1;
  auto put = [&](const char* text, size_t n) {
    if (total < last) std::memcpy(buf + total, text, n < last - total ? n : last - total);
    total += n;
  };
  for (const char* f = format; *f;) {
    const char* plain = f;
    f = std::strchr(f, '%');
    if (!f) {
      put(plain, std::strlen(plain));
      break;
    }
    if (f != plain) put(plain, static_cast<size_t>(f - plain));
    char conv;
    bool isLong;
    if (!PlainDirective(f, &conv, &isLong)) return SIZE_MAX;
    f += isLong ? 3 : 2;
    if (conv == '%') {
      put("%", 1);
    } else if (conv == 's') {
      const char* text;
      size_t length;
      args.Text(&text, &length);
      put(text, length);
    } else {
      Number number = args.Take(conv, isLong);
      char digits[1 + os::kMostDecimalDigits] = {'-'};
      char* const start = number.negative ? digits : digits + 1;
      put(start, static_cast<size_t>(os::PutDecimal(digits + 1, number.magnitude) - start));
    }
  }
  buf[total < last ? total : last] = '\0';
  return total;
}

}  // namespace

int PrintPlain(char* buf, size_t size, const char* format, va_list args) {
  ListArguments list(args);
  const size_t total = PrintFormat(buf, size, format, list);
  if (total == SIZE_MAX) return -2;
  return total > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

void CapturedPrint::Grow(size_t count) {
  size_t capacity = capacity_ * 2;
  while (capacity - size_ < count) capacity *= 2;
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (size_ > 0) {
    std::memcpy(grown.get(), data_, size_);
    os::WipeMemory(data_, size_);
  }
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
}

bool CapturedPrint::Capture(const char* format, va_list args) {
  Clear();
  // The arguments are read as the printer reads them, so that each is taken
  // with the type its directive names.
  ListArguments list(args);
  const size_t formatBytes = std::strlen(format) + 1;
  std::memcpy(Extend(formatBytes), format, formatBytes);
  for (const char* f = std::strchr(format, '%'); f; f = std::strchr(f, '%')) {
    char conv;
    bool isLong;
    if (!PlainDirective(f, &conv, &isLong)) {
      Clear();
      return false;
    }
    f += isLong ? 3 : 2;
    if (conv == '%') continue;
    if (conv == 's') {
      const char* text = list.NextText();
      const size_t length = strnlen(text, kTextLimit);
      char* at = Extend(sizeof length + length);
      std::memcpy(at, &length, sizeof length);
      std::memcpy(at + sizeof length, text, length);
      continue;
    }
    // Kept as the 64 bits of its value; KeptArguments gives the sign back.
    const Number number = list.Take(conv, isLong);
    const uint64_t bits = number.negative ? 0ull - number.magnitude : number.magnitude;
    std::memcpy(Extend(sizeof bits), &bits, sizeof bits);
  }
  return true;
}

size_t CapturedPrint::Print(char* buf, size_t size) const {
  if (size_ == 0) {
    buf[0] = '\0';
    return 0;
  }
  const char* format = data_;
  KeptArguments kept(format + std::strlen(format) + 1);
  return PrintFormat(buf, size, format, kept);
}

void CapturedPrint::Clear() {
  if (size_ > 0) os::WipeMemory(data_, size_);
  size_ = 0;
}
