// The file opens of file-open.h with the flags of POSIX systems.
#include "file-open.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace sim {

int openToRead(const std::string &path, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

int openToReplace(const std::string &path, std::string &error) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

}  // namespace sim
