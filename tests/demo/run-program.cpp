#include "run-program.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

extern char **environ;

namespace demotest {

ProgramRun runProgram(const std::string &path, const std::string &input,
                      std::vector<std::string> envVars, std::vector<std::string> args) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
  // Standard error goes to a file, read once the program has ended: so it
  // never blocks the program, whatever it writes.
  std::FILE *errors = std::tmpfile();
  if (errors == nullptr) throw std::runtime_error("tmpfile");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);

  std::vector<char *> env;
  for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (std::string &extra : envVars) env.push_back(extra.data());
  env.push_back(nullptr);
  std::string program = path;
  std::vector<char *> argv = {program.data()};
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A process group of its own, as a shell's job: a group whose every
  // member's parent is outside the session (a test run under setsid, as CI
  // may run it) is orphaned, and the kernel discards its stop signals.
  // A program that ends without reading its input (--help) closes the pipe
  // before the write below: the test takes that as EPIPE, not SIGPIPE, and
  // the program gets SIGPIPE's default action back.
  signal(SIGPIPE, SIG_IGN);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    std::fclose(errors);
    throw std::runtime_error("cannot start " + path);
  }

  // The input is small enough for the pipe: write it all, then end it.
  if (write(toChild[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()) &&
      errno != EPIPE)
    throw std::runtime_error("cannot write the program's input");
  close(toChild[1]);

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool timedOut = false, ended = false, endOfOutput = false;
  int status = 0;
  // Takes what the pipe holds within waitMs; false when nothing came.
  auto readOutput = [&](int waitMs) {
    pollfd pfd{fromChild[0], POLLIN, 0};
    if (poll(&pfd, 1, waitMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(fromChild[0], chunk, sizeof chunk);
    if (n <= 0) {
      endOfOutput = true;
      return false;
    }
    run.output.append(chunk, static_cast<size_t>(n));
    return true;
  };
  while (!endOfOutput) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    readOutput(20);
    if (ended || waitpid(pid, &status, WNOHANG | WUNTRACED) != pid) continue;
    if (!WIFSTOPPED(status)) {
      ended = true;
      continue;
    }
    // What it wrote before it stopped is all in the pipe by now.
    while (readOutput(0)) {
    }
    run.stops.emplace_back(WSTOPSIG(status), run.output.size());
    kill(pid, SIGCONT);
  }
  close(fromChild[0]);
  if (!ended) waitpid(pid, &status, 0);
  if (!timedOut && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (!timedOut && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  std::rewind(errors);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, errors)) > 0;) run.errors.append(chunk, n);
  std::fclose(errors);
  return run;
}

}  // namespace demotest
