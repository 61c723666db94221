// UTF-16 text for log records, with a format limit and a narrow rendering in
// the ANSI code page made on demand. Every buffer it lets go of is zeroed.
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
  // `count` UTF-16 units from memory of any alignment (a copy of another
  // text's Str()).
  void AssignUnits(const void* units, size_t count);
  // `length` bytes known to be printable ASCII or tabs (a copy of another
  // text's PrintableNarrow()): held narrow, as a plain print's are, in the
  // room this text already has.
  void AssignPrintable(const char* text, size_t length);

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
  const char16_t* Wide() const {
    if (wideStale_) MakeWide();
    return hasText_ ? text_.c_str() : u"";
  }
  const std::u16string& Str() const {
    if (wideStale_) MakeWide();
    return text_;
  }
  // The text in the ANSI code page; valid until the text changes.
  const char* Narrow() const;
  // The text's bytes (Length() of them) when it is known to be printable
  // ASCII (or tabs) and held narrow, which is then the same in every code
  // page; null otherwise.
  const char* PrintableNarrow() const { return printable_ && narrowValid_ ? narrow_.data() : nullptr; }
  size_t Length() const { return wideStale_ ? narrowLength_ : text_.size(); }
  bool Empty() const { return Length() == 0; }

 private:
  void MakeWide() const;
  // FormatV of a plain format (log/plain_print.h): FormatV's result, or -2,
  // with the text cleared and `args` not consumed, when the format is not plain.
  int PrintPlainInPlace(const char* format, va_list args);
  // Wipes the narrow text and marks it invalid; the buffer keeps its size.
  void WipeNarrow() const;

  mutable std::u16string text_;  // made from narrow_ on demand while wideStale_
  bool hasText_ = false;
  // Set by a format whose every unit is printable ASCII or a tab, so that
  // EscapeControls need not look again; cleared by any other change.
  bool printable_ = false;
  // The narrow text is its first narrowLength_ bytes; every byte after them
  // is zero. Plain prints keep the string's size at its capacity, so that
  // the next print needs no fill of the room it writes over.
  mutable std::string narrow_;
  mutable size_t narrowLength_ = 0;
  mutable bool narrowValid_ = false;
  // A plain format's printable ASCII output is kept narrow alone: most log
  // records are only ever read narrow (the file, console and syslog), so the
  // UTF-16 text is made from it only when asked for. A build holding UTF-16
  // alone surveyed 300,000 users 0.95 (SQLite), 0.84 (PostgreSQL) and 0.86
  // (TDS peer) times as fast (bench/results/2026-12-16-widetext-one-
  // representation.txt; the device run, bench/results/2026-12-16-devices.txt,
  // narrow-text, gave 0.93 and 1.05).
  mutable bool wideStale_ = false;
};
