// A child process of fork() that runs a test's checks there, on the library
// as the child finds it, and tells the parent which failed. The child ends
// with _exit(): none of the parent's exit handlers, nor a sanitizer's leak
// check of what the parent's threads left behind, runs in it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace quibo::test {

// ThreadSanitizer cannot follow a thread started in a child of a process with
// several threads: it ends the child ("starting new threads after
// multi-threaded fork is not supported"; with die_after_fork=0, "dup thread
// with used id"). Under it, the checks of a child that starts the link are
// left out; the parent's side and the child's other checks still run.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kChildMayStartThreads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kChildMayStartThreads = false;
#else
inline constexpr bool kChildMayStartThreads = true;
#endif
#else
inline constexpr bool kChildMayStartThreads = true;
#endif

// The checks of the child: each one that fails is told to the parent at
// once, so that it shows even when the child hangs later.
class ChildReport {
 public:
  explicit ChildReport(int toParent) : toParent_(toParent) {}
  void expect(bool holds, const std::string &what) {
    if (holds) return;
    failed_ = true;
    const std::string line = what + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = write(toParent_, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  bool failed() const { return failed_; }

 private:
  int toParent_;
  bool failed_ = false;
};

class ForkedChild {
 public:
  // Forks; the child runs body, then ends.
  explicit ForkedChild(const std::function<void(ChildReport &)> &body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      ChildReport report(fds[1]);
      try {
        body(report);
      } catch (...) {
        report.expect(false, "an exception left the child's checks");
      }
      _exit(report.failed() ? 1 : 0);
    }
    close(fds[1]);
    fromChild_ = fds[0];
  }
  ForkedChild(const ForkedChild &) = delete;
  ForkedChild &operator=(const ForkedChild &) = delete;
  ~ForkedChild() { finish(std::chrono::milliseconds(0)); }

  bool forked() const { return pid_ > 0; }

  // Whether the child has ended (without waiting for it).
  bool ended() {
    if (pid_ <= 0) return true;
    return reap(WNOHANG);
  }

  // Waits up to bound for the child's end (then it is killed); "" when it
  // ended well, else what went wrong in it.
  std::string finish(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return "fork failed\n";
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!reap(WNOHANG)) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        reap(0);
        verdict_ +=
            "the child did not end within " + std::to_string(bound.count()) + " ms (killed)\n";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return verdict_;
  }

 private:
  // Once the child has ended: its report, and how it ended.
  bool reap(int options) {
    if (done_) return true;
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_) return false;
    done_ = true;
    char buffer[512];
    for (ssize_t n; (n = read(fromChild_, buffer, sizeof buffer)) > 0;) {
      verdict_.append(buffer, static_cast<size_t>(n));
    }
    close(fromChild_);
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
      verdict_ += "the child ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && verdict_.empty()) {
      verdict_ += "the child ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
    }
    return true;
  }

  pid_t pid_ = -1;
  int fromChild_ = -1;
  bool done_ = false;
  std::string verdict_;
};

}  // namespace quibo::test
