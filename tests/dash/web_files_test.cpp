// The page's files: only what is in the page's folder, by exact path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../sim/temp-dir.h"
#include "web-files.h"

namespace {

// The link and the hidden file are made before load, so load has to leave them out itself. Each
// url is then looked up exactly as written, with no decoding or tidying expected of find.
TEST(WebFiles, ServesTheFilesOfTheFolderAndNothingElse) {
  simtest::TempDir dir;
  const std::filesystem::path root = dir.file("page");
  std::filesystem::create_directories(root / "vendor" / "deep");
  // The secret lies in a second folder, so the link below leads out of the page's folder
  // altogether.
  simtest::TempDir outside;
  outside.write("secret.txt", "secret");
  for (const char *name : {"index.html", "dash.js", "dash.css", "vendor/uPlot.iife.min.js",
                           "vendor/uPlot.LICENSE", ".hidden", "vendor/deep/x.png"}) {
    dir.write((std::filesystem::path("page") / name).string(), "x");
  }
  std::filesystem::create_symlink(outside.file("secret.txt"), root / "link.txt");
  dash::WebFiles files;
  std::string error;
  ASSERT_TRUE(files.load(root.string(), error)) << error;

  // Each row gives the exact type expected, so a missing charset fails too. LICENSE has no known
  // ending and comes out as plain text.
  const struct {
    const char *url;
    const char *type;  // nullptr: not served
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/dash.js", "text/javascript; charset=utf-8"},
      {"/dash.css", "text/css; charset=utf-8"},
      {"/vendor/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
      {"/vendor/uPlot.LICENSE", "text/plain; charset=utf-8"},
      {"/vendor/deep/x.png", "image/png"},
      {"/.hidden", nullptr},
      {"/link.txt", nullptr},
      {"/../secret.txt", nullptr},
      {"/vendor/../index.html", nullptr},
      {"//index.html", nullptr},
      {"/index.html/", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"index.html", nullptr},
      {"/vendor", nullptr},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    const dash::WebFile *file = files.find(c.url);
    if (c.type) {
      // A null result must end the test here, because the next lines read through the pointer.
      ASSERT_NE(file, nullptr) << c.url;
      EXPECT_EQ(file->type, c.type) << c.url;
      EXPECT_TRUE(file->path.starts_with(root.string())) << c.url;
    } else {
      EXPECT_EQ(file, nullptr) << c.url;
    }
  }
}

// Both refusals return false, so the message tells them apart: a folder without index.html names
// that file, a folder that does not exist cannot be read.
TEST(WebFiles, AFolderWithoutAPageIsRefused) {
  simtest::TempDir dir;
  std::filesystem::create_directories(dir.file("empty"));
  dash::WebFiles files;
  std::string error;
  EXPECT_FALSE(files.load(dir.file("empty"), error));
  EXPECT_NE(error.find("index.html"), std::string::npos) << error;
  EXPECT_FALSE(files.load(dir.file("missing"), error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
