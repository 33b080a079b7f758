// Parsing of quibodash's command line.
#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "option-value.h"

namespace dash {

namespace {

// Text for the failure is put into error before any check, so each early return leaves it there;
// success clears it. That matters to parseCommandLine, which takes text in error as a sign of a
// missing value.
bool parseListen(std::string_view text, Options &options, std::string &error) {
  error =
      "--listen: ADDRESS:PORT, an IP address of this machine and a port 0..65535 "
      "(e.g. 127.0.0.1:8370, [::1]:8370)";
  // The last colon splits, as an IPv6 address has colons of its own: "[::1]:8370" gives host
  // "[::1]" and port "8370". A bare "::1" gives host ":", which fails as an IPv4 address.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  const std::string_view portText = text.substr(colon + 1);
  // Room for an IPv6 address, the larger of the two kinds. Only inet_pton's verdict counts; the
  // bytes are not used.
  unsigned char address[16];
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (inet_pton(AF_INET6, host.c_str(), address) != 1) return false;
  } else if (inet_pton(AF_INET, host.c_str(), address) != 1) {
    return false;
  }
  int port = -1;
  // from_chars takes no leading blank or '+', and reports an empty or overflowing number in ec.
  // Comparing end with the end of the text refuses "8370x", where reading stops at the x.
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    return false;
  }
  // Stored only once both parts have passed, so a refused value leaves host and port as they were.
  // An IPv6 host is kept without its brackets.
  options.host = host;
  options.port = port;
  error.clear();
  return true;
}

// The explicit ranges keep the test to ASCII whatever the locale. A name with a port, such as
// "pc-7:8370", fails on its colon.
bool isHostName(std::string_view name) {
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
}

}  // namespace

// Options are written as they are read, so after false some may already be set. A repeated
// --listen replaces the one before, while each --host-name adds a name. --help does not end the
// loop: a wrong argument after it still fails.
bool parseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto valueOf = [&](std::string_view name, std::string_view &value) {
      return quibo::optionValue(argc, argv, i, name, value, error);
    };
    std::string_view value;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--allow-commands") {
      options.allowCommands = true;
    } else if (valueOf("--listen", value)) {
      if (!parseListen(value, options, error)) return false;
    } else if (valueOf("--host-name", value)) {
      if (!isHostName(value)) {
        error = "--host-name: a host name of letters, digits, '.' and '-'";
        return false;
      }
      options.hostNames.emplace_back(value);
    } else if (valueOf("--web-root", value)) {
      // An empty folder has to be refused here, because "" in webRoot stands for the installed
      // page.
      if (value.empty()) {
        error = "--web-root: a folder";
        return false;
      }
      options.webRoot = value;
    } else if (!error.empty()) {
      return false;  // a value was missing
    } else {
      // At most 64 characters of the argument are echoed, which bounds the message.
      error = "unknown argument '" + std::string(arg.substr(0, 64)) + "'";
      return false;
    }
  }
  return true;
}

// The default address and port are spelled out in this text; they have to be changed together with
// Options::host and kDefaultPort.
std::string usageText() {
  return "usage: quibodash [--listen ADDRESS:PORT] [--allow-commands] [--host-name NAME]...\n"
         "                 [--web-root DIR]\n"
         "  Joins the quibolink DDS bus (CYCLONEDDS_URI) and serves a live page of every\n"
         "  station's robots.\n"
         "  --listen ADDRESS:PORT  where to serve the page (default 127.0.0.1:8370, this\n"
         "                         machine only; port 0: any free port)\n"
         "  --allow-commands       show the stop and release buttons: a stop holds the\n"
         "                         robot at wheels 0 until a release; without it the\n"
         "                         page only looks\n"
         "  --host-name NAME       another name the page may be opened under (the\n"
         "                         machine's own name, localhost and IP addresses always work)\n"
         "  --web-root DIR         the page's files (default: the installed page)\n";
}

}  // namespace dash
