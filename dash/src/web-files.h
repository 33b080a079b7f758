// The page's files: read from the web root once at the start into a table
// of URL paths, so that a request can name only a file that is there (no
// "..", no symbolic link, nothing outside the root).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dash {

struct WebFile {
  std::string path;  // on disk
  std::string type;  // its Content-Type
};

class WebFiles {
 public:
  // Every regular file under root (a few folders deep, names of letters,
  // digits, '.', '_' and '-' not starting with '.'). False, with why in
  // error, when root cannot be read or holds no index.html.
  bool load(const std::string &root, std::string &error);

  // The file for a request's path ("/" is "/index.html"); null for any other.
  const WebFile *find(std::string_view urlPath) const;

  size_t size() const { return files_.size(); }

 private:
  std::map<std::string, WebFile, std::less<>> files_;  // by URL path
};

}  // namespace dash
