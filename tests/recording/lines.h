// The library's lines as a test's message handler gets them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "quibolink.h"

namespace recordingtest {

// Gathers the library's messages for a test: the constructor registers take with this object as
// its context, take appends each line under the mutex, and readers get copies, so a test can look
// while another thread still reports.
class Lines {
 public:
  Lines() { setLinkMessageHandler(&Lines::take, this); }
  ~Lines() { setLinkMessageHandler(nullptr, nullptr); }
  // The registered context is one object's address; a copy would receive no lines, and its
  // destructor would unregister the original's handler.
  Lines(const Lines &) = delete;
  Lines &operator=(const Lines &) = delete;

  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that start with `lead`.
  std::vector<std::string> startingWith(const std::string &lead) const {
    std::vector<std::string> found;
    for (const std::string &line : all()) {
      if (line.rfind(lead, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  static void take(const char *line, int, void *context) {
    auto *self = static_cast<Lines *>(context);
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back(line);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace recordingtest
