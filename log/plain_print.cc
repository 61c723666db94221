#include "log/plain_print.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "port/number_text.h"

namespace {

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
  void Text(const char** text, size_t* length) {
    const char* t = va_arg(ap_, const char*);
    *text = t ? t : "(null)";
    *length = std::strlen(*text);
  }
  Number Take(char conv, bool isLong) {
    if (conv == 'u') return {isLong ? va_arg(ap_, unsigned long) : va_arg(ap_, unsigned int), false};
    return SignedNumber(isLong ? va_arg(ap_, long) : va_arg(ap_, int));
  }

 private:
  va_list ap_;
};

// Writes at most size - 1 bytes and a terminator; returns the print's whole
// length, or SIZE_MAX when the format is not plain (`buf` may then hold the
// print's beginning).
size_t PrintFormat(char* buf, size_t size, const char* format, ListArguments& args) {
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
