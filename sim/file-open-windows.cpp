// The file opens of file-open.h on Windows, where the C runtime's open() has
// no flag to keep off a symbolic link: the file to be replaced is opened with
// CreateFile and then handed to the C runtime as a descriptor.
#include "file-open.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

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

int openToReplace(const std::string &path, std::string &error) {
  // No handle inheritance (null security attributes); not truncated here, so
  // that a file refused below is left as it was.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemMessage(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    error = systemMessage(GetLastError());
    CloseHandle(file);
    return -1;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = "a symbolic link or other reparse point";
    CloseHandle(file);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = std::strerror(errno);
    CloseHandle(file);
  }
  return fd;
}

}  // namespace sim
