// quibobridge's main: the command line, the stop signals, the bridge.
#pragma once

namespace bridge {

// Reads the command line (usage and status 2 when it is wrong), makes
// SIGINT and SIGTERM ask for a clean stop, and runs the bridge; returns the
// process's exit status.
int bridgeMain(int argc, char **argv);

}  // namespace bridge
