// tshark's PDML, one element per line, read line by line.
#include "dissected.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace dissected {

namespace {

// The value of attribute `name` on the line, "" without it.
std::string attribute(const std::string &line, const std::string &name) {
  // The leading space keeps "name" from matching inside "showname", which ends in the same
  // letters.
  const std::string key = " " + name + "=\"";
  const size_t from = line.find(key);
  if (from == std::string::npos) return "";
  const size_t start = from + key.size();
  return line.substr(start, line.find('"', start) - start);
}

// Base 0 lets strtol take decimal and 0x text alike, so "0x81" gives 129. Anything left over, as
// in "12 ms", makes it no number. Empty text is refused first, since strtol would report it as 0
// with nothing left over.
std::optional<long> wholeNumber(const std::string &text) {
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return v;
}

}  // namespace

std::optional<long> Slot::number(const std::string &name) const {
  for (const Field &f : fields) {
    if (f.name == name) return wholeNumber(f.show);
  }
  return std::nullopt;
}

// All sensors of a kind share one field name, so the label tells them apart. With the space and
// the colon, " 4:" finds "Proximity 4: 49" but neither "Proximity 14: 49" nor "Proximity 3: 4".
std::optional<long> Slot::sensor(const std::string &name, int sensor) const {
  const std::string tag = " " + std::to_string(sensor) + ":";
  for (const Field &f : fields) {
    if (f.name == name && f.showname.find(tag) != std::string::npos) return wholeNumber(f.show);
  }
  return std::nullopt;
}

std::optional<std::string> Frame::usbField(const std::string &name) const {
  for (const Field &f : usb) {
    if (f.name == name) return f.show;
  }
  return std::nullopt;
}

bool dissect(const std::string &pcap, std::vector<Frame> &frames, std::string &error) {
  const std::string errors = pcap + ".tshark-errors";
  // tshark is not built with the tests' sanitizer nor meant for umockdev's
  // testbed: it starts, straight without a shell, without the preloaded
  // libraries and the testbed's variables.
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string var(*e);
    if (var.rfind("LD_PRELOAD=", 0) != 0 && var.rfind("UMOCKDEV_", 0) != 0)
      environment.push_back(var);
  }
  // The pointers are taken only once environment is complete: growing the vector moves its strings
  // and could leave earlier pointers dangling.
  std::vector<char *> envp;
  for (std::string &var : environment) envp.push_back(var.data());
  envp.push_back(nullptr);
  std::string tshark = QUIBO_TSHARK, file = pcap, script = "lua_script:" QUIBO_DISSECTOR;
  std::string r = "-r", x = "-X", t = "-T", pdml = "pdml";
  char *argv[] = {tshark.data(), r.data(), file.data(), x.data(),
                  script.data(), t.data(), pdml.data(), nullptr};
  int fds[2];
  if (pipe(fds) != 0) {
    error = "no pipe for tshark";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The errors go to a file, not a second pipe, so reading the output to its end cannot leave
  // tshark stuck on a full error pipe.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why strerror gets spawned and not errno.
  const int spawned = posix_spawn(&pid, tshark.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the reading loop below would never see the end of
  // the output.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    error = "cannot run " + tshark + ": " + std::strerror(spawned);
    return false;
  }
  std::FILE *out = fdopen(fds[0], "r");
  frames.clear();
  std::string line;
  char chunk[4096];
  std::string luaError;  // the dissector's own failure, as tshark shows it in a packet
  // Lines attach to what was opened last: a packet element starts a frame, quibolink.slot starts a
  // slot in it, and later quibolink fields go to that slot. Lines before the first packet are only
  // searched for a Lua error.
  auto handle = [&](const std::string &l) {
    if (luaError.empty() && l.find("Lua Error") != std::string::npos) luaError = l;
    if (l.find("<packet>") != std::string::npos) {
      frames.emplace_back();
      return;
    }
    if (frames.empty()) return;
    Frame &frame = frames.back();
    const std::string name = attribute(l, "name");
    if (l.find("<proto name=\"quibolink\"") != std::string::npos) {
      const std::string shown = attribute(l, "showname");
      if (shown == "quibolink command packet" || shown == "quibolink reply packet") {
        frame.decoded = true;
        frame.command = shown == "quibolink command packet";
      }
      return;
    }
    if (l.find("<field ") == std::string::npos) return;
    const Field field{name, attribute(l, "show"), attribute(l, "showname")};
    if (name == "frame.number") {
      frame.number = static_cast<int>(wholeNumber(field.show).value_or(0));
    } else if (name == "frame.protocols") {
      frame.protocols = field.show;
    } else if (name == "quibolink.slot") {
      // Has to be tested before the general quibolink prefix, which would file it as an ordinary
      // field of the previous slot.
      frame.slots.push_back(Slot{static_cast<int>(wholeNumber(field.show).value_or(-1)), {}});
    } else if (name.rfind("quibolink.", 0) == 0 && !frame.slots.empty()) {
      frame.slots.back().fields.push_back(field);
    } else if (name.rfind("usb.", 0) == 0) {
      frame.usb.push_back(field);
    }
  };
  // A line longer than the 4095 characters of one read arrives in pieces and is handled once its
  // newline is in.
  while (std::fgets(chunk, sizeof chunk, out)) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;
    handle(line);
    line.clear();
  }
  std::fclose(out);
  int status = 0;
  // Waiting comes after the output is read to its end; the other way round, tshark could block on
  // a full pipe while this waits for it.
  waitpid(pid, &status, 0);
  std::ifstream stderrFile(errors);
  std::stringstream said;
  said << stderrFile.rdbuf();
  std::remove(errors.c_str());
  if (status != 0) {
    error = "tshark failed (" + std::to_string(status) + "): " + said.str();
    return false;
  }
  if (!luaError.empty()) {
    error = "the dissector failed: " + luaError;
    return false;
  }
  // A Lua error at loading shows in tshark's standard error, not in its status.
  if (said.str().find("Lua") != std::string::npos) {
    error = "tshark: " + said.str();
    return false;
  }
  return true;
}

}  // namespace dissected
