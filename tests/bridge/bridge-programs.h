// The programs that the tests of the bridge start on the loopback bus (the
// bridge on simulated robots, the swarm controller, a requester), and scenes
// for the simulated robots.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus-harness.h"

namespace bridgetest {

using bustest::Program;

// quibobridge on the simulator variant of the library, its robots standing
// in the scene file given; simulatorSettings adds the simulator's other
// variables (e.g. QUIBO_SIM_ROBOT_LOSS).
std::unique_ptr<Program> startBridge(
    const std::vector<std::string> &args, const std::string &scenePath,
    const std::string &outputFile,
    const std::vector<std::pair<std::string, std::string>> &simulatorSettings = {});
std::unique_ptr<Program> startController(const std::vector<std::string> &args,
                                         const std::string &outputFile);
// bus-requester: one delivery request per address, both wheels at speed.
std::unique_ptr<Program> startRequester(int speed, const std::vector<int> &addresses,
                                        const std::string &outputFile);

// A walled table with these robots on a grid 230 mm apart, headings spread;
// join off, so that other addresses never answer.
std::string gridScene(const std::vector<int> &addresses);
std::vector<int> addressRange(int first, int count);
std::string joined(const std::vector<int> &addresses);  // "1,2,3"

}  // namespace bridgetest
