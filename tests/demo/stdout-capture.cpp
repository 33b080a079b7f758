/*
 * Swaps the descriptor itself, so output that bypasses stdio is caught too; the destructor
 * restores it if finish was not called.
 */
#include "stdout-capture.h"

#include <unistd.h>

#include <stdexcept>

namespace demotest {

StdoutCapture::StdoutCapture() {
  // Text buffered earlier would otherwise land in the capture.
  std::fflush(stdout);
  file_ = std::tmpfile();
  savedFd_ = dup(STDOUT_FILENO);
  if (file_ == nullptr || savedFd_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0)
    throw std::runtime_error("cannot capture standard output");
}

StdoutCapture::~StdoutCapture() {
  if (savedFd_ >= 0) finish();
}

std::string StdoutCapture::finish() {
  // Flushed before the descriptor is restored, or buffered text would miss the file.
  std::fflush(stdout);
  dup2(savedFd_, STDOUT_FILENO);
  close(savedFd_);
  savedFd_ = -1;
  std::string text;
  std::rewind(file_);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

}  // namespace demotest
