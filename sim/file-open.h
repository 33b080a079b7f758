// Opening the files the settings name (the scene, the picture), as safely as
// the system allows: the open neither hangs nor hands the descriptor to child
// processes, and the picture never goes through a symbolic link. The callers
// read or write the descriptor with read()/write(); a scene is refused unless
// fstat() says it is a regular file.
//
// Linux: O_NONBLOCK (a FIFO without a writer cannot hang the open), O_NOCTTY,
// O_CLOEXEC; a new file is made with O_EXCL and O_NOFOLLOW, and rename()
// replaces the name itself, never what a link points to.
// Windows has no such flags. There a named pipe or a device opens without
// waiting and fstat() reports it as what it is; files are opened in binary
// mode and not inherited; a new file is made with CREATE_NEW, and a name that
// is a reparse point (a symbolic link or a junction) is never replaced.
#pragma once

#include <string>

namespace sim {

// A descriptor for reading path, or -1 with error set.
int openToRead(const std::string &path, std::string &error);
// A descriptor for writing a file made here (0644); -1 with error set when
// path already exists or cannot be made. alreadyExists tells the first case.
int createNewFile(const std::string &path, bool &alreadyExists, std::string &error);
// True when path names a regular file or nothing; false with error set when
// it names anything else.
bool isRegularFileOrMissing(const std::string &path, std::string &error);
// Renames from over to, replacing a file there; false with error set.
bool renameOver(const std::string &from, const std::string &to, std::string &error);
// Of this process, to tell its temporary files from another's.
int processId();

}  // namespace sim
