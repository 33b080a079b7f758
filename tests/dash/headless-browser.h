// Chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe): open a page, evaluate JavaScript in it, click
// and hover as a mouse does, press keys, resize the window, take a
// screenshot. Nothing is downloaded: the browser is the machine's own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace dashtest {

// The browser to use: $QUIBO_CHROMIUM, else chromium (or chromium-browser,
// google-chrome) on PATH; "" when there is none.
std::string findChromium();

class HeadlessBrowser {
 public:
  // Starts the browser with a new empty profile in profileDir, its output
  // in logFile. Throws std::runtime_error when it cannot.
  HeadlessBrowser(const std::string &executable, const std::string &profileDir,
                  const std::string &logFile, int width = 1400, int height = 1000);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser &) = delete;
  HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

  // Runs source in every document loaded from now on, before the document's
  // own scripts: the seam through which a test watches a page from inside
  // without the page having a hook for it.
  void addScriptOnLoad(const std::string &source);
  // Loads url and waits until the document has loaded.
  void open(const std::string &url);
  // The value of a JavaScript expression (a promise is awaited); throws
  // when it throws.
  nlohmann::json evaluate(const std::string &expression);
  // Polls a JavaScript condition until it is true; tells whether it came.
  bool waitFor(const std::string &condition, std::chrono::milliseconds bound);
  // Loads the page again and waits until it has loaded.
  void reload();
  // A left click with the mouse at the centre of the first element that
  // matches the CSS selector (scrolled into view), the button held down
  // holdMs, with shift held too if asked; false if none matches.
  bool click(const std::string &selector, int holdMs = 0, bool shift = false);
  // The mouse moved to the centre of the element; false if none matches.
  bool hover(const std::string &selector);
  // A key pressed and let go where the focus is: "Enter", "ArrowRight",
  // "ArrowDown", "Escape", "Tab".
  void press(const std::string &key);
  // The window's inner size from now on (a phone's: 400 x 800).
  void resize(int width, int height);
  void screenshot(const std::string &pngPath);

 private:
  nlohmann::json call(const std::string &method, const nlohmann::json &params, bool inPage = true);
  nlohmann::json readMessage(std::chrono::steady_clock::time_point deadline);
  // The centre of the element, scrolled into view; null if none matches.
  nlohmann::json centreOf(const std::string &selector);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string received_;
  std::string session_;
  int nextId_ = 1;
};

}  // namespace dashtest
