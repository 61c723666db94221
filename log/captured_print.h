// A plain printf call kept for later: its format and a copy of each argument,
// so that the print itself can run on another thread than the caller's (the
// logging thread prints what a log call captured). Plain formats hold text
// and %s, %d, %i, %u, %ld, %li, %lu and %% only. Texts it held are wiped when
// it is cleared or destroyed. One thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

class CapturedPrint {
 public:
  CapturedPrint() = default;
  CapturedPrint(const CapturedPrint&) = delete;
  CapturedPrint& operator=(const CapturedPrint&) = delete;
  ~CapturedPrint() { Clear(); }

  // Keeps the call when its format is plain and returns true; otherwise
  // keeps nothing and returns false. `args` is never consumed.
  bool Capture(const char* format, va_list args);
  bool Empty() const { return size_ == 0; }
  // Prints into `buf` what vsnprintf would print for the captured call: at
  // most size - 1 bytes and a terminator. Returns the print's whole length.
  size_t Print(char* buf, size_t size) const;
  // Wipes what was captured; the buffer is kept for the next capture.
  void Clear();
  // Bytes held outside the object.
  size_t Footprint() const { return heap_ ? capacity_ : 0; }
  // Where the next capture writes (for prefetching).
  const void* Storage() const { return data_; }

 private:
  // Room inside the object for a typical call (a format and a few short
  // arguments), so that a log call writes next to the rest of its record.
  static constexpr size_t kInline = 144;

  // `count` more bytes at the end, the buffer grown when they do not fit.
  char* Extend(size_t count) {
    if (count > capacity_ - size_) Grow(count);
    char* at = data_ + size_;
    size_ += count;
    return at;
  }
  void Grow(size_t count);

  // The format with its terminator, then each argument in order: a text as
  // its length (a size_t) and bytes, a number as its value widened to 64
  // bits. Written through raw room: this runs on every log call.
  char* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
  std::unique_ptr<char[]> heap_;  // when a call outgrew the inline room
  char inline_[kInline];
};

// Prints a plain format straight from a variable argument list, as
// CapturedPrint::Print would once it had captured the call. Returns -2, with
// `args` not consumed, when the format is not plain.
int PrintPlain(char* buf, size_t size, const char* format, va_list args);
