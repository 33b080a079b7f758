// Captures what the code under test writes to standard output, byte for byte,
// by pointing file descriptor 1 at a temporary file for the duration.
#pragma once
#include <cstdio>
#include <string>

namespace demotest {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  // Everything written since construction; ends the capture.
  std::string finish();

 private:
  int savedFd_ = -1;
  std::FILE *file_ = nullptr;
};

}  // namespace demotest
