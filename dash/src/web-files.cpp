// The table of the page's files.
#include "web-files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dash {

namespace {

// The root counts as depth 0, so files are taken from up to four folders below it.
constexpr int kMaxDepth = 4;
constexpr size_t kMaxFiles = 256;

// The names become URL paths as they are, so characters that a URL would have to escape are kept
// out. Refusing a leading dot leaves out hidden files.
bool isPlainName(const std::string &name) {
  return !name.empty() && name[0] != '.' && name.size() <= 100 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
         });
}

std::string contentType(const std::filesystem::path &file) {
  const std::string extension = file.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".json") return "application/json";
  return "text/plain; charset=utf-8";  // licenses and notes
}

void scan(const std::filesystem::path &folder, const std::string &urlPrefix, int depth,
          std::map<std::string, WebFile, std::less<>> &files, std::error_code &ec) {
  // If the folder cannot be opened, the iterator equals the end and the loop does not run; ec
  // carries the reason to load().
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!isPlainName(name) || files.size() >= kMaxFiles) continue;
    // symlink_status does not follow links, so a link is neither a regular file nor a directory
    // here and is passed over.
    const auto status = entry.symlink_status(ec);
    if (ec) return;
    if (std::filesystem::is_regular_file(status)) {
      files.emplace(urlPrefix + name, WebFile{entry.path().string(), contentType(entry.path())});
    } else if (std::filesystem::is_directory(status) && depth < kMaxDepth) {
      // The prefix grows with the folder: "style.css" in "css" under the root becomes
      // "/css/style.css".
      scan(entry.path(), urlPrefix + name + "/", depth + 1, files, ec);
      if (ec) return;
    }
  }
}

}  // namespace

bool WebFiles::load(const std::string &root, std::string &error) {
  files_.clear();
  std::error_code ec;
  scan(root, "/", 0, files_, ec);
  if (ec) {
    error = "cannot read the page's folder '" + root + "': " + ec.message();
    return false;
  }
  if (!files_.contains("/index.html")) {
    error = "no index.html in the page's folder '" + root + "'";
    return false;
  }
  return true;
}

// std::less<> lets the map be searched with a string_view, without building a string for each
// request. The pointer holds until the next load() empties the table.
const WebFile *WebFiles::find(std::string_view urlPath) const {
  if (urlPath == "/") urlPath = "/index.html";
  const auto it = files_.find(urlPath);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace dash
