#include "app/credential_prompt.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/run_settings.h"
#include "port/secure_memory.h"
#include "log/log_message.h"
#include "port/console_keys.h"

namespace {

constexpr int kLoginBufferSize = 255;  // a line of at most 254 characters
constexpr size_t kPasswordRoom = 255;  // characters that count
constexpr size_t kPasswordKeys = 256;  // key presses stored before input ends

void ReadLogin(RunSettings& settings) {
  char line[kLoginBufferSize] = {};
  const int read = os::ReadConsoleLine(line, sizeof line);
  const bool got = read < 0 ? fgets(line, sizeof line, stdin) != nullptr : read > 0;
  if (got && line[0] != '\n') {
    size_t n = std::strlen(line);
    // The last character is the line end, or the one cut off at the limit; a
    // final line without its end (input closed) is kept whole.
    if (line[n - 1] == '\n' || n == sizeof line - 1) line[n - 1] = '\0';
    settings.SetDbLogin(line);
  }
  line[std::strcspn(line, "\n")] = '\0';
  LogMessage(4, "Login: %s", line);
}

void ReadPassword(RunSettings& settings) {
  char keys[kPasswordKeys] = {};
  size_t count = 0;
  {
    // Keys typed as soon as the prompt shows must already be unseen.
    os::ConsoleKeyInput input;
    fputs("Password: ", stdout);
    fflush(stdout);
    for (;;) {
      int key = input.ReadKey();
      if (key < 0 || key == '\r' || key == '\n' || key == os::kKeyEscape || count == kPasswordKeys) break;
      if (key == os::kKeyBackspace) {
        if (count > 0) {
          keys[--count] = '\0';
          fputs("\b \b", stdout);
          fflush(stdout);
        }
      } else if (key == os::kKeyCtrlC) {
        os::WipeMemory(keys, sizeof keys);
        count = 0;
        break;
      } else if (key >= 32 && key <= 127) {
        keys[count++] = static_cast<char>(key);
        fputc('*', stdout);
        fflush(stdout);
      }
    }
  }
  if (count > kPasswordRoom) count = kPasswordRoom;
  if (count > 0) {
    std::string password(keys, count);
    settings.SetDbPassword(password);
    os::WipeMemory(password.data(), password.size());
  }
  os::WipeMemory(keys, sizeof keys);
}

}  // namespace

void PromptForCredentials() {
  RunSettings& settings = RunSettings::Instance();
  fputs("Please enter Database Authentication parameters\n", stdout);
  fputs("Login: ", stdout);
  fflush(stdout);
  ReadLogin(settings);

  ReadPassword(settings);
  fputs("\n", stdout);
  fflush(stdout);
}
