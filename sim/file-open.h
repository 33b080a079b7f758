// Opening the files the settings name (the scene, the picture), as safely as
// the system allows: the open neither hangs nor hands the descriptor to child
// processes, and a file to be replaced is never reached through a symbolic
// link in the last component. The callers then read or write the descriptor
// with read()/write() and refuse it unless fstat() says it is a regular file.
//
// Linux: O_NONBLOCK (a FIFO without a writer cannot hang the open), O_NOCTTY,
// O_CLOEXEC and, for replacing, O_NOFOLLOW.
// Windows has no such flags. There a named pipe or a device opens without
// waiting and fstat() reports it as what it is; the file is opened in binary
// mode and not inherited; a file to be replaced is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a reparse point (a
// symbolic link or a junction), which is the closest thing to O_NOFOLLOW.
#pragma once

#include <string>

namespace sim {

// A descriptor for reading path, or -1 with error set.
int openToRead(const std::string &path, std::string &error);
// A descriptor for writing path, created (0644) when missing and not
// truncated, or -1 with error set.
int openToReplace(const std::string &path, std::string &error);

}  // namespace sim
