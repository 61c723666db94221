// The process's symbol context for call-stack dumps: a handle to the own
// process and the symbol search path, made once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "port/own_process.h"
#include "thread/critical_section.h"

// Fills `buffer` (at most size - 1 characters and a terminator) with the
// search path: the current directory, the program's directory, then
// _NT_SYMBOL_PATH, _NT_ALTERNATE_SYMBOL_PATH and SYSTEMROOT when set, with
// ";" between items. Shows the path to an attached debugger. Returns buffer.
char* BuildSymbolPath(char* buffer, size_t size);

class ProcessSymbols {
 public:
  static constexpr size_t kPathSize = 8192;

  ProcessSymbols();
  ~ProcessSymbols();
  ProcessSymbols(const ProcessSymbols&) = delete;
  ProcessSymbols& operator=(const ProcessSymbols&) = delete;

  const char* SymbolPath() const { return symbolPath_.get(); }
  int64_t ProcessHandle() const { return process_.Value(); }
  bool Initialised() const { return initialised_; }
  CriticalSection& Lock() { return lock_; }

 private:
  os::OwnProcessHandle process_;
  bool initialised_ = false;
  std::unique_ptr<char[]> symbolPath_;
  CriticalSection lock_;
};

// The one context, built on first use and released at process exit.
ProcessSymbols& ProcessSymbolContext();
