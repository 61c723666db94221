// Runs the built program in a directory of its own and collects what it did.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid reports it
};

// Runs QUORLEN_BINARY with `args` in `dir`, standard input from `input` (a
// pipe; closed after writing), and the environment plus `env` ("NAME=value").
ProgramRun RunQuorlen(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "",
                      const std::vector<std::string>& env = {});

// The same, but the input is held back until `prompt` has appeared on
// standard output; `atPrompt` is then called with the program's process id.
ProgramRun RunQuorlenAtPrompt(const std::string& dir, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& prompt,
                              const std::function<void(pid_t)>& atPrompt, const std::string& input);
