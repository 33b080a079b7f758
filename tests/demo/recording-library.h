// A stand-in for the library entry points the demo uses: every call is
// logged, and the bulk getters fill one row per robot in use with readings
// that tell the robots apart. With QUIBODEMO_TEST_LINE_AT_STOP set, the stop
// of the link hands that line to the message handler, as the library does
// with lines it held back. With QUIBODEMO_TEST_SIGNAL_IN_STOP set to a signal
// number, the first look at a robot's delivery raises that signal, as a
// repeat that comes while the robots stop.
#pragma once
#include <cstdint>

namespace demotest {

// Proximity sensor j of robot row i reads 1000 + 100 i + j, ground sensor j
// 2000 + 100 i + j.
constexpr int recordedProximity(int row, int sensor) { return 1000 + 100 * row + sensor; }
constexpr int recordedGround(int row, int sensor) { return 2000 + 100 * row + sensor; }

// What getLinkState and getRFQuality report: running and 87.5 unless
// QUIBODEMO_TEST_LINK_STATE or a test says otherwise.
int &recordedLinkState();
double &recordedQuality();
// The count of reports getRobotStats gives for every robot: 1 (it has
// answered) unless a test says otherwise.
uint64_t &recordedReports();

// The handler the demo gave setLinkMessageHandler (nullptr when none), so
// that a test can play the library's thread that hands it a line.
void sendLinkLine(const char *line, int stream);

}  // namespace demotest
