// Which WebSocket handshakes are the dashboard's own page.
#include <gtest/gtest.h>

#include "origin-check.h"

namespace {

// Checks the decision on a WebSocket handshake from its Origin and Host headers and the list of
// names the machine goes by. Each row gives one pair of headers and the expected verdict, with a
// reason that is printed when the row fails.
struct OriginCase {
  const char *origin;
  const char *host;
  bool allowed;
  const char *why;
};

TEST(OriginCheck, OnlyThePageFromThisServerUnderANameOfThisMachine) {
  // Addresses and localhost pass without being listed here, but other names must be in this list.
  // The rebound.example row shows why: its origin and host agree with each other, yet it is
  // refused.
  const std::vector<std::string> names{"lab-pc", "lab-pc.example.org"};
  const OriginCase cases[] = {
      {"http://127.0.0.1:8370", "127.0.0.1:8370", true, "the page, by address"},
      {"http://localhost:8370", "localhost:8370", true, "the page, as localhost"},
      {"http://LocalHost:8370", "localhost:8370", true, "names are not case-sensitive"},
      {"http://[::1]:8370", "[::1]:8370", true, "IPv6 loopback"},
      {"http://192.0.2.7:8370", "192.0.2.7:8370", true, "reached by an address of the machine"},
      {"http://lab-pc:8370", "lab-pc:8370", true, "the machine's own name"},
      {"http://lab-pc.example.org", "lab-pc.example.org", true, "its full name, port 80"},
      {"", "127.0.0.1:8370", false, "no origin: not a browser's page"},
      {"null", "127.0.0.1:8370", false, "an opaque origin (a file, a sandbox)"},
      {"http://evil.example:8370", "127.0.0.1:8370", false, "another site's page"},
      {"http://127.0.0.1:9999", "127.0.0.1:8370", false, "another port's page"},
      {"https://127.0.0.1:8370", "127.0.0.1:8370", false, "another scheme"},
      {"http://127.0.0.1:8370.evil.example", "127.0.0.1:8370", false, "a longer origin"},
      {"http://rebound.example:8370", "rebound.example:8370", false,
       "a name pointed here (DNS rebinding)"},
      {"http://127.0.0.1:8370", "", false, "no host"},
      {"http://127.0.0.1:8370", "127.0.0.1:83x0", false, "a bad port"},
      {"http://[::1", "[::1", false, "a bad IPv6 host"},
  };
  for (const OriginCase &c : cases) {
    std::string error;
    EXPECT_EQ(dash::webSocketOriginAllowed(c.origin, c.host, names, error), c.allowed) << c.why;
    // The error must be empty exactly when the handshake is allowed, so a refusal without a reason
    // fails, and so does an accepted handshake that leaves one.
    EXPECT_EQ(error.empty(), c.allowed) << c.why << ": " << error;
  }
}

}  // namespace
