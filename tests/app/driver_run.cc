/*
 * Forks and executes the program with its three standard streams on pipes, then gathers its output
 * and exit status. RunQuorlen passes an empty prompt, so the input goes out before any output is
 * read; otherwise the poll loop sends it once the prompt shows up. Each side must close the pipe
 * ends it does not use, because end of file ends both the program's input and the loop.
 */
#include "tests/app/driver_run.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ftw.h>

#include <gtest/gtest.h>

ProgramRun RunQuorlen(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& env) {
  return RunQuorlenAtPrompt(dir, args, env, "", nullptr, input);
}

ProgramRun RunQuorlenAtPrompt(const std::string& dir, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& prompt,
                              const std::function<void(pid_t)>& atPrompt, const std::string& input) {
  ProgramRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  std::vector<std::string> argStore = {QUORLEN_BINARY};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore(env);

  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // A copy of in[1] left open here would keep the program from ever seeing the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // putenv keeps the pointer rather than a copy, so envStore has to live until execv.
    for (auto& e : envStore) putenv(e.data());
    if (chdir(dir.c_str()) != 0) _exit(120);
    execv(argv[0], argv.data());
    _exit(121);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  auto sendInput = [&] {
    if (in[1] < 0) return;
    if (atPrompt) atPrompt(pid);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "stdin write failed";
    close(in[1]);
    in[1] = -1;
  };
  if (prompt.empty()) sendInput();

  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  // The 60 seconds bound each wait for output, not the whole run.
  while (open > 0 && poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, n);
        // Searching all output so far finds a prompt split across two reads; later matches do
        // nothing, since in[1] is then -1.
        if (!prompt.empty() && run.out.find(prompt) != std::string::npos) sendInput();
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (in[1] >= 0) {
    ADD_FAILURE() << "never saw the prompt: " << prompt;
    close(in[1]);
  }
  for (auto& f : fds) {
    if (f.fd >= 0) {
      ADD_FAILURE() << "the program did not finish in time";
      kill(pid, SIGKILL);
      close(f.fd);
    }
  }
  waitpid(pid, &run.status, 0);
  return run;
}
