// Which WebSocket handshakes quibodash accepts: those of its own page. The
// browser names the page's origin, and it must be this server as the browser
// reached it (the Host header); that host must be an address or a name this
// machine answers to, so that a page from elsewhere whose name was made to
// point here (DNS rebinding) is refused too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dash {

// hostNames: the names besides IP addresses and "localhost" under which the
// page may be reached (the machine's name, and those given with --host-name).
// False, with why in error, when the handshake must be refused.
bool webSocketOriginAllowed(std::string_view origin, std::string_view host,
                            const std::vector<std::string> &hostNames, std::string &error);

}  // namespace dash
