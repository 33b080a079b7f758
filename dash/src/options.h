// quibodash's command line.
#pragma once

#include <string>
#include <vector>

namespace dash {

inline constexpr int kDefaultPort = 8370;

struct Options {
  std::string host = "127.0.0.1";  // where the page is served: this machine only
  int port = kDefaultPort;
  bool allowCommands = false;
  std::vector<std::string> hostNames;  // more names the page may be reached under
  std::string webRoot;                 // "" for the install tree's page
  bool help = false;
};

// Reads the command line (argv[0] is the program); false, with why in
// error, when it is wrong.
bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

std::string usageText();

}  // namespace dash
