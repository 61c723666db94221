// UTF-16 text for log records, with a format limit and a narrow rendering in
// the ANSI code page made on demand. Every buffer it lets go of is zeroed.
// One thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "port/printf_format.h"

class WideText {
 public:
  static constexpr size_t kFormatLimit = 1024;

  WideText() = default;
  explicit WideText(const char16_t* text);
  WideText(const WideText& other);
  WideText& operator=(const WideText& other);
  ~WideText();

  // From narrow text in the ANSI code page (the Windows-1252 table when that
  // code page is 1252).
  void Assign(const char* narrow);
  void Assign(const char16_t* wide);
  void Assign(const char16_t* wide, size_t count);
  void Append(const char16_t* wide);

  // Bounded printf into 1024 units; at most 1023 survive. The result is the
  // print's length, or -1 when the output was cut.
  int Format(const char* format, ...) QUORLEN_PRINTF_FORMAT(2, 3);
  int FormatV(const char* format, va_list args);
  // Wide formats take %s (and %ls) as char16_t text and %hs / %S as narrow text.
  int FormatW(const char16_t* format, ...);
  int FormatWV(const char16_t* format, va_list args);

  void Trim(bool leading, bool trailing);
  // Makes control characters visible escapes (log/escape.h).
  void EscapeControls();
  // Wipes the text; its buffer is kept for the next assignment.
  void Clear();

  // Never null; empty text when there is no buffer.
  const char16_t* Wide() const { return hasText_ ? text_.c_str() : u""; }
  const std::u16string& Str() const { return text_; }
  // The text in the ANSI code page, converted on first request; valid until
  // the text changes.
  const char* Narrow() const;
  size_t Length() const { return text_.size(); }
  // Bytes of the buffers this text holds.
  size_t Footprint() const { return text_.capacity() * sizeof(char16_t) + narrow_.capacity(); }
  bool Empty() const { return text_.empty(); }

 private:
  // Keeps a plain print of `total` bytes (cut at the limit) that lies in
  // `buf`, and wipes `buf`.
  int KeepPlain(char* buf, size_t total);
  // Forgets the narrow rendering, wiping it.
  void DropNarrow();

  // The text itself. A plain print's ASCII was once also kept narrow alone,
  // made wide only when asked for; the benchmark showed that gaining nothing
  // beyond its spread (bench/results/2026-12-16-devices.txt, narrow-text).
  std::u16string text_;
  bool hasText_ = false;
  // The ANSI rendering Narrow() made, while narrowValid_.
  mutable std::string narrow_;
  mutable bool narrowValid_ = false;
};
