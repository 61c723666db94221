// Wiping secrets (passwords, connection texts, formatted log text) so that
// no copy outlives its use in freed memory. Any thread may call.
#pragma once

#include <cstddef>
#include <string>

namespace os {

// Overwrites `size` bytes at `data` with zeros; never optimised away.
void WipeMemory(void* data, size_t size);

// Keeps the process's memory from being written to a core file or read by a
// debugger of the same user for the rest of its life (a database driver may
// keep the password of an open connection). False when the system refused.
bool KeepMemoryPrivate();

template <typename Char>
void WipeString(std::basic_string<Char>& text) {
  if (!text.empty()) WipeMemory(&text[0], text.size() * sizeof(Char));
  text.clear();
}

// Owns a secret text and wipes it when replaced or destroyed. Copies are
// refused so that each secret has exactly one home.
template <typename Char>
class BasicSecret {
 public:
  BasicSecret() = default;
  explicit BasicSecret(std::basic_string<Char> text) : text_(std::move(text)) {}
  BasicSecret(const BasicSecret&) = delete;
  BasicSecret& operator=(const BasicSecret&) = delete;
  BasicSecret(BasicSecret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  BasicSecret& operator=(BasicSecret&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_ = std::move(other.text_);
      other.Wipe();
    }
    return *this;
  }
  ~BasicSecret() { Wipe(); }

  void Assign(const Char* text, size_t length) {
    Wipe();
    text_.assign(text, length);
  }
  void Wipe() { WipeString(text_); }

  const std::basic_string<Char>& Get() const { return text_; }
  const Char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  size_t size() const { return text_.size(); }

 private:
  std::basic_string<Char> text_;
};

using Secret = BasicSecret<char>;
using WideSecret = BasicSecret<char16_t>;

}  // namespace os
