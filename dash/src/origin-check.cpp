// The origin rule, on the two header values alone.
#include "origin-check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace dash {

namespace {

// The sizes are compared first because std::equal takes b's length from a. The casts matter too:
// std::tolower is undefined for a negative char.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The host part of "name[:port]" or "[v6]:port"; empty when malformed.
std::string_view hostOf(std::string_view authority) {
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return {};
    return authority.substr(0, close + 1);
  }
  // Without a colon, find gives npos and substr returns the whole text, so "lab" and "lab:8370"
  // both yield "lab".
  const size_t colon = authority.find(':');
  return authority.substr(0, colon);
}

// host must be what hostOf returned for this authority: then the rest is empty or starts with ':'.
// "lab:8370" leaves "8370", which passes, while "lab:" leaves nothing after the colon and fails.
bool validPort(std::string_view authority, std::string_view host) {
  std::string_view rest = authority.substr(host.size());
  if (rest.empty()) return true;
  rest.remove_prefix(1);  // the ':'
  return !rest.empty() && rest.size() <= 5 &&
         std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Brackets decide the family, so an IPv6 address without them does not count. The copies are there
// because inet_pton needs a terminated string, which a string_view does not promise.
bool isIpLiteral(std::string_view host) {
  unsigned char address[16];
  if (host.starts_with('[') && host.ends_with(']')) {
    const std::string inner(host.substr(1, host.size() - 2));
    return inet_pton(AF_INET6, inner.c_str(), address) == 1;
  }
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), address) == 1;
}

bool isKnownName(std::string_view host, const std::vector<std::string> &hostNames) {
  if (equalNoCase(host, "localhost")) return true;
  return std::any_of(hostNames.begin(), hostNames.end(),
                     [&](const std::string &name) { return equalNoCase(host, name); });
}

}  // namespace

bool webSocketOriginAllowed(std::string_view origin, std::string_view host,
                            const std::vector<std::string> &hostNames, std::string &error) {
  if (origin.empty()) {
    error = "no Origin header (only the dashboard's page may connect)";
    return false;
  }
  const std::string_view hostName = hostOf(host);
  if (hostName.empty() || !validPort(host, hostName)) {
    error = "malformed Host header";
    return false;
  }
  // Checked before the origin is compared, since a foreign name pointed at this machine would
  // appear in both headers and match itself.
  if (!isIpLiteral(hostName) && !isKnownName(hostName, hostNames)) {
    error = "host name '" + std::string(hostName.substr(0, 64)) +
            "' is not this machine's (see --host-name)";
    return false;
  }
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme) || !equalNoCase(origin.substr(kScheme.size()), host)) {
    error = "origin is not the dashboard's own page";
    return false;
  }
  return true;
}

}  // namespace dash
