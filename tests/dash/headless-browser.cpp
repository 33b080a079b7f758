// The DevTools protocol on a pipe: JSON messages ended by a NUL byte,
// commands with an id answered by a result of the same id; events (no id)
// are skipped. Every wait has a bound, so that a hung browser fails a test
// rather than holding it.
#include "headless-browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs a browser as a child process and drives one tab in it. The constructor starts the child
// with a pipe each way, opens the tab and keeps its session id in session_. The page methods then
// go through call(), directly or by way of evaluate(), and call() reads with readMessage() until
// its own answer turns up. Calls run one at a time, because they share the id counter and the
// bytes left over in received_. The destructor asks the browser to close, then kills whatever
// remains of its process group.
extern char **environ;

namespace dashtest {

namespace {

// The time one call may wait for its answer, counted from when its message has been written. A
// waitFor() can outlast its own bound by such a wait, since it looks at the clock only between
// calls.
constexpr auto kCallBound = std::chrono::seconds(30);

// Gathers six bits per character and puts out a byte as soon as eight are there. For "TWFu", T is
// 19 and W is 22: 19 * 64 + 22 = 1238 in 12 bits, and 1238 >> 4 = 77, the letter M; the 4 bits
// left begin the next byte.
std::string decodeBase64(const std::string &text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // padding, line breaks
    // Bits already put out are not cleared: they move up and fall off the top, which is well
    // defined for an unsigned value, and the mask below hides them.
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  // Fewer than eight bits left over are dropped: "TQ==" gives 12 bits, one byte and 4 bits of
  // filling.
  return out;
}

// A descriptor moved above the standard ones and the two the browser
// reads and writes, close-on-exec.
int movedHigh(int fd) {
  // Takes the lowest free descriptor from 10 up. A pipe end that sat on 3 or 4 could be
  // overwritten by the child's dup2 calls before it was copied itself.
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

}  // namespace

std::string findChromium() {
  // A variable that is set but empty counts as unset. A given value is returned as it stands,
  // without a look at PATH.
  if (const char *given = std::getenv("QUIBO_CHROMIUM"); given && *given) return given;
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // The names are the outer loop, so a chromium in the last folder wins over a google-chrome in
  // the first.
  for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
    size_t start = 0;
    while (start <= folders.size()) {
      const size_t end = folders.find(':', start);
      // At the last folder end is npos, and the oversized length makes substr stop at the end of
      // the text. "/usr/bin:/bin" gives 0 to 8, then everything from 9. An empty entry, such as
      // one after a trailing colon, means the current folder.
      const std::string folder = folders.substr(start, end - start);
      const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return {};
}

HeadlessBrowser::HeadlessBrowser(const std::string &executable, const std::string &profileDir,
                                 const std::string &logFile, int width, int height) {
  std::filesystem::create_directories(profileDir);
  std::vector<std::string> args{
      executable,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-proxy-server",  // the page is on this machine
      "--user-data-dir=" + profileDir,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--remote-debugging-pipe"};
  // Chromium's sandbox refuses to run as root; users are not root.
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  args.emplace_back("about:blank");
  // These pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // has returned.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int commands[2];
  int answers[2];
  // Close-on-exec keeps the test's own ends out of the browser, and out of other programs the test
  // may start. A stray copy of a writing end would hide the end of the stream from the reader.
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make the browser's pipes");
  }
  const int browserReads = movedHigh(commands[0]);
  toBrowser_ = movedHigh(commands[1]);
  fromBrowser_ = movedHigh(answers[0]);
  const int browserWrites = movedHigh(answers[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added, so descriptor 1 must be the log
  // before 2 is made a copy of it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // With --remote-debugging-pipe the browser reads commands on 3 and writes answers on 4. The
  // copies made by dup2 are not close-on-exec, so they survive while the high originals close.
  posix_spawn_file_actions_adddup2(&actions, browserReads, 3);
  posix_spawn_file_actions_adddup2(&actions, browserWrites, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own: the browser's helpers go with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the group's id equal to the child's pid, which is what lets the destructor signal
  // the whole group with -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int failed =
      posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), environ);
  // The two browser ends are closed here too. If this process kept browserWrites open, read()
  // would never report the end of the stream when the browser goes.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(browserReads);
  ::close(browserWrites);
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + executable);
  }
  // These two calls address the browser itself: session_ is still empty until the attach has
  // answered.
  const nlohmann::json target = call("Target.createTarget", {{"url", "about:blank"}}, false);
  // With flatten, the tab's messages travel on the same pipe and are told apart by a sessionId
  // beside the id, as call() writes it.
  const nlohmann::json attached = call(
      "Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}}, false);
  session_ = attached.at("sessionId").get<std::string>();
  call("Page.enable", nlohmann::json::object());
}

HeadlessBrowser::~HeadlessBrowser() {
  if (pid_ > 0) {
    try {
      // The browser may be gone before it answers, and no exception may leave a destructor.
      call("Browser.close", nlohmann::json::object(), false);
    } catch (const std::exception &) {
      // it is killed below
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // waitpid gives 0 only while the child still runs. After five seconds the group is killed, and
    // the blocking waitpid then collects the child so that no zombie stays.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // helpers left behind, if any
  }
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

// Returns the first whole message and keeps the rest for the next call: with {A} NUL {B in
// received_, it returns {A} and leaves {B. The buffer is searched before the clock is read, so a
// message already here is returned even past the deadline.
nlohmann::json HeadlessBrowser::readMessage(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const size_t end = received_.find('\0');
    if (end != std::string::npos) {
      const std::string text = received_.substr(0, end);
      // Removed before parsing, so that a text which fails to parse is not met again.
      received_.erase(0, end + 1);
      return nlohmann::json::parse(text);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fromBrowser_, POLLIN, 0};
    // The time left is tested first because poll takes a negative timeout as no limit at all.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("no answer from the browser in time");
    }
    char chunk[65536];
    const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the browser closed its end of the pipe");
    received_.append(chunk, static_cast<size_t>(n));
  }
}

nlohmann::json HeadlessBrowser::call(const std::string &method, const nlohmann::json &params,
                                     bool inPage) {
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (inPage) message["sessionId"] = session_;
  // The NUL is appended as a character and so counts in size(). None can occur earlier, since
  // dump() escapes control characters.
  const std::string text = message.dump() + '\0';
  size_t sent = 0;
  // A pipe may take only part of a long message, so the rest is sent in further writes.
  while (sent < text.size()) {
    const ssize_t n = ::write(toBrowser_, text.data() + sent, text.size() - sent);
    if (n <= 0) throw std::runtime_error("cannot write to the browser");
    sent += static_cast<size_t>(n);
  }
  // One deadline covers all the messages read below, so a steady stream of events cannot prolong
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + kCallBound;
  for (;;) {
    nlohmann::json answer = readMessage(deadline);
    // This also drops the late answer to an earlier call that had given up waiting.
    if (!answer.contains("id") || answer["id"] != id) continue;  // an event, or another's
    if (answer.contains("error")) {
      throw std::runtime_error(method + ": " + answer["error"].dump());
    }
    return answer.value("result", nlohmann::json::object());
  }
}

void HeadlessBrowser::addScriptOnLoad(const std::string &source) {
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", source}});
}

void HeadlessBrowser::open(const std::string &url) {
  call("Page.navigate", {{"url", url}});
  // The address is tested too, because the document being left may itself be complete. The url
  // stands inside a single-quoted JavaScript string, so it must hold no quote or backslash; a
  // redirect to another address ends in the timeout.
  if (!waitFor("document.readyState === 'complete' && location.href.startsWith('" + url + "')",
               std::chrono::seconds(20))) {
    throw std::runtime_error("the page " + url + " did not load");
  }
}

nlohmann::json HeadlessBrowser::evaluate(const std::string &expression) {
  const nlohmann::json result =
      call("Runtime.evaluate",
           {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("JavaScript failed: " + result["exceptionDetails"].dump());
  }
  // An undefined result comes without a value and is returned as null.
  return result.at("result").value("value", nlohmann::json());
}

bool HeadlessBrowser::waitFor(const std::string &condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // The brackets keep a condition such as a || b whole, and !! turns any truthy value into true.
    // A condition that throws ends the wait with evaluate()'s exception. The test comes before the
    // clock, so it runs at least once even with a bound of zero.
    if (evaluate("!!(" + condition + ")") == true) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

nlohmann::json HeadlessBrowser::centreOf(const std::string &selector) {
  // Dumping the selector as JSON gives a quoted JavaScript string with its own quotes escaped. An
  // element with the hidden attribute counts as missing. The point is relative to the viewport, as
  // mouse events need: left 100 and width 50 give x 125.
  return evaluate("(() => { const e = document.querySelector(" + nlohmann::json(selector).dump() +
                  "); if (!e || e.hidden) return null; e.scrollIntoView({block: 'center'});"
                  " const r = e.getBoundingClientRect();"
                  " return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()");
}

void HeadlessBrowser::reload() {
  const std::string url = evaluate("location.href").get<std::string>();
  // The mark lives on the old document's window. The new one lacks it, so the wait below cannot be
  // satisfied by the old page, which is complete as well.
  evaluate("window.reloading = true");
  call("Page.reload", nlohmann::json::object());
  if (!waitFor("!window.reloading && document.readyState === 'complete'",
               std::chrono::seconds(20))) {
    throw std::runtime_error("the page " + url + " did not load again");
  }
}

bool HeadlessBrowser::click(const std::string &selector, int holdMs, bool shift) {
  const nlohmann::json where = centreOf(selector);
  if (where.is_null()) return false;
  // Both events use the point found above, so the release lands there even if the element moves
  // during the hold.
  for (const char *type : {"mousePressed", "mouseReleased"}) {
    call("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", where["x"]},
                                      {"y", where["y"]},
                                      {"button", "left"},
                                      {"clickCount", 1},
                                      {"modifiers", shift ? 8 : 0}});
    if (holdMs > 0 && std::string(type) == "mousePressed") {
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
  }
  return true;
}

bool HeadlessBrowser::hover(const std::string &selector) {
  const nlohmann::json where = centreOf(selector);
  if (where.is_null()) return false;
  call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", where["x"]}, {"y", where["y"]}});
  return true;
}

void HeadlessBrowser::press(const std::string &key) {
  // Windows' virtual key codes, which the protocol wants beside the key's name.
  const std::map<std::string, int> codes = {{"Enter", 13},     {"Escape", 27},  {"Tab", 9},
                                            {"ArrowLeft", 37}, {"ArrowUp", 38}, {"ArrowRight", 39},
                                            {"ArrowDown", 40}};
  const auto code = codes.find(key);
  if (code == codes.end()) throw std::runtime_error("no such key in the test's table: " + key);
  nlohmann::json down = {
      {"type", "rawKeyDown"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code->second}};
  call("Input.dispatchKeyEvent", down);
  // A raw key down carries no text; the char event supplies the carriage return that Enter types.
  if (key == "Enter") call("Input.dispatchKeyEvent", {{"type", "char"}, {"text", "\r"}});
  down["type"] = "keyUp";
  call("Input.dispatchKeyEvent", down);
}

void HeadlessBrowser::resize(int width, int height) {
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void HeadlessBrowser::screenshot(const std::string &pngPath) {
  const nlohmann::json shot = call("Page.captureScreenshot", {{"format", "png"}});
  // The temporary stream closes at the end of this statement, so the file is written out before
  // the method returns.
  std::ofstream(pngPath, std::ios::binary) << decodeBase64(shot.at("data").get<std::string>());
}

}  // namespace dashtest
