#include "port/console_keys.h"

#include "port/stop_signals.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "port/code_page.h"

namespace os {

struct ConsoleKeyInput::Mode {
  HANDLE input = INVALID_HANDLE_VALUE;
  bool isConsole = false;
  bool changed = false;
  DWORD saved = 0;
  std::string pending;  // bytes of a key press not yet handed out
  wchar_t highSurrogate = 0;
};

ConsoleKeyInput::ConsoleKeyInput() : mode_(std::make_unique<Mode>()) {
  mode_->input = ::GetStdHandle(STD_INPUT_HANDLE);
  mode_->isConsole = mode_->input != INVALID_HANDLE_VALUE && mode_->input != nullptr &&
                     ::GetConsoleMode(mode_->input, &mode_->saved) != 0;
  if (!mode_->isConsole) return;
  // Key by key, without echo, and Ctrl+C as a key rather than a signal.
  DWORD raw = mode_->saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  mode_->changed = ::SetConsoleMode(mode_->input, raw) != 0;
}

ConsoleKeyInput::~ConsoleKeyInput() {
  if (mode_->changed) ::SetConsoleMode(mode_->input, mode_->saved);
}

int ConsoleKeyInput::ReadKey() {
  if (StopRequest() != 0) return -1;
  if (mode_->isConsole) {
    // Straight from the console, past stdin's buffer: whatever a line read
    // left there is not a key press. Keys come as Unicode and are handed
    // out as the program's narrow text (the ANSI code page), not in the
    // console's OEM code page.
    while (mode_->pending.empty()) {
      INPUT_RECORD record;
      DWORD read = 0;
      if (!::ReadConsoleInputW(mode_->input, &record, 1, &read) || read != 1 || StopRequest() != 0) return -1;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const wchar_t unit = record.Event.KeyEvent.uChar.UnicodeChar;
      if (unit == 0) continue;  // shift, arrows and the like
      std::u16string text;
      if (unit >= 0xD800 && unit < 0xDC00) {
        mode_->highSurrogate = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit < 0xE000 && mode_->highSurrogate != 0) text += static_cast<char16_t>(mode_->highSurrogate);
      mode_->highSurrogate = 0;
      text += static_cast<char16_t>(unit);
      const WORD repeat = record.Event.KeyEvent.wRepeatCount > 0 ? record.Event.KeyEvent.wRepeatCount : 1;
      const std::string bytes = Utf16ToAnsi(text);
      for (WORD i = 0; i < repeat; ++i) mode_->pending += bytes;
    }
    const int key = static_cast<unsigned char>(mode_->pending.front());
    mode_->pending.erase(0, 1);
    return key;
  }
  // Piped bytes are taken as they are: 127 there is a character like any.
  int key = std::getc(stdin);
  return key == EOF ? -1 : key;
}

int ReadConsoleLine(char* buffer, size_t size) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (buffer == nullptr || size < 2 || input == INVALID_HANDLE_VALUE || input == nullptr ||
      !::GetConsoleMode(input, &mode)) {
    return -1;
  }
  // Read as Unicode: the console's own code page (OEM) is not the one the
  // program's narrow text is in.
  std::wstring line;
  for (;;) {
    wchar_t chunk[256];
    DWORD read = 0;
    if (!::ReadConsoleW(input, chunk, 256, &read, nullptr) || read == 0) break;
    line.append(chunk, read);
    if (line.back() == L'\n') break;
  }
  if (line.empty()) return 0;
  // "\r\n" from the console is a line end of one character, as in a C
  // stream's text mode.
  if (line.size() >= 2 && line[line.size() - 2] == L'\r' && line.back() == L'\n') line.erase(line.size() - 2, 1);
  std::string text = Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(line.data()), line.size()));
  if (text.size() > size - 1) text.resize(size - 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = '\0';
  return static_cast<int>(text.size());
}

}  // namespace os
