// The file operations of file-open.h on Windows, where the C runtime's open()
// has no flag to keep off a symbolic link: a new file is made with CreateFile
// and then handed to the C runtime as a descriptor.
#include "file-open.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sim {

namespace {

std::string systemMessage(DWORD code) {
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  return n > 0 ? std::string(text, n) : "Windows error " + std::to_string(code);
}

}  // namespace

int openToRead(const std::string &path, std::string &error) {
  const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

int createNewFile(const std::string &path, bool &alreadyExists, std::string &error) {
  // No handle inheritance (null security attributes); CREATE_NEW fails on any
  // existing name, a link included.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    alreadyExists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = systemMessage(code);
    return -1;
  }
  alreadyExists = false;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = std::strerror(errno);
    CloseHandle(file);
  }
  return fd;
}

bool isRegularFileOrMissing(const std::string &path, std::string &error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = systemMessage(code);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = "a symbolic link or other reparse point";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "not a regular file";
    return false;
  }
  return true;
}

bool renameOver(const std::string &from, const std::string &to, std::string &error) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = systemMessage(GetLastError());
  return false;
}

int processId() { return ::_getpid(); }

}  // namespace sim
