// The file operations of file-open.h with the flags of POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file-open.h"

namespace sim {

// Thin wrappers over POSIX calls that report a failure as a result plus the text of errno, and
// leave error untouched on success. The caller owns a returned descriptor and must close it.
int openToRead(const std::string &path, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

int createNewFile(const std::string &path, bool &alreadyExists, std::string &error) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  // Read errno before strerror gets a chance to change it. O_EXCL makes a name already taken, even
  // by a dangling link, fail with EEXIST.
  alreadyExists = fd < 0 && errno == EEXIST;
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

bool isRegularFileOrMissing(const std::string &path, std::string &error) {
  struct stat st {};
  // lstat looks at the name itself, so a link to a regular file is refused too.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  error = "not a regular file";
  return false;
}

bool renameOver(const std::string &from, const std::string &to, std::string &error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

int processId() { return static_cast<int>(::getpid()); }

}  // namespace sim
