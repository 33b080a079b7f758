// A stand-in for the library entry points the demo uses: every call is
// logged, and the bulk getters fill one row per robot in use with readings
// that tell the robots apart.
#pragma once

namespace demotest {

// Proximity sensor j of robot row i reads 1000 + 100 i + j, ground sensor j
// 2000 + 100 i + j.
constexpr int recordedProximity(int row, int sensor) { return 1000 + 100 * row + sensor; }
constexpr int recordedGround(int row, int sensor) { return 2000 + 100 * row + sensor; }

// What getLinkState and getRFQuality report: running and 87.5 unless
// QUIBODEMO_TEST_LINK_STATE or a test says otherwise.
int &recordedLinkState();
double &recordedQuality();

}  // namespace demotest
