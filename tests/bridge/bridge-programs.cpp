// Starting the bridge and its peers, and their scenes.
#include "bridge-programs.h"

#include <sstream>

namespace bridgetest {

// Puts together the command lines and environments of the programs under test, and the scene text
// that the simulated robots stand in. Each start function hands the caller a Program that it owns;
// the bridge is the one given environment variables, which point it at the simulator library and
// the scene file. A test makes addresses with addressRange, writes gridScene's text to a file and
// passes that path to startBridge.
std::unique_ptr<Program> startBridge(
    const std::vector<std::string> &args, const std::string &scenePath,
    const std::string &outputFile,
    const std::vector<std::pair<std::string, std::string>> &simulatorSettings) {
  std::vector<std::pair<std::string, std::string>> env{
      {"LD_LIBRARY_PATH", QUIBO_SIM_LIB_DIR},
      {"QUIBO_SIM_SCENE", scenePath},
  };
  env.insert(env.end(), simulatorSettings.begin(), simulatorSettings.end());
  return std::make_unique<Program>(QUIBOBRIDGE_PATH, args, env, outputFile);
}

std::unique_ptr<Program> startController(const std::vector<std::string> &args,
                                         const std::string &outputFile) {
  return std::make_unique<Program>(SWARM_CONTROLLER_PATH, args,
                                   std::vector<std::pair<std::string, std::string>>{}, outputFile);
}

std::unique_ptr<Program> startRequester(int speed, const std::vector<int> &addresses,
                                        const std::string &outputFile) {
  std::vector<std::string> args{std::to_string(speed)};
  for (int a : addresses) args.push_back(std::to_string(a));
  return std::make_unique<Program>(BUS_REQUESTER_PATH, args,
                                   std::vector<std::pair<std::string, std::string>>{}, outputFile);
}

std::string gridScene(const std::vector<int> &addresses) {
  constexpr int kSpacing = 230;
  constexpr int kColumns = 10;
  // Rounds up, so that a partly filled row counts: 20 robots need 2 rows, 21 need 3.
  const int rows = (static_cast<int>(addresses.size()) + kColumns - 1) / kColumns;
  std::ostringstream scene;
  // The extra 100 centres the grid: with ten columns the table is 2400 wide and the last robot
  // stands at 165 + 9 * 230 = 2235, as far from its wall as the first one from the opposite wall.
  scene << "table " << kColumns * kSpacing + 100 << " " << rows * kSpacing + 100 << "\n"
        << "walls left right bottom top\njoin off\n";
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int column = static_cast<int>(i) % kColumns;
    const int row = static_cast<int>(i) / kColumns;
    // 37 and 360 share no factor, so the first 360 robots all get different headings: 0, 37, 74
    // and so on, with the eleventh at 370 % 360 = 10.
    scene << "robot " << addresses[i] << " " << 165 + column * kSpacing << " "
          << 165 + row * kSpacing << " " << (i * 37) % 360 << "\n";
  }
  return scene.str();
}

// The second argument is a count, not the last address: (101, 20) gives 101 to 120. A count of 0
// gives an empty list.
std::vector<int> addressRange(int first, int count) {
  std::vector<int> addresses;
  for (int a = first; a < first + count; ++a) addresses.push_back(a);
  return addresses;
}

std::string joined(const std::vector<int> &addresses) {
  std::string text;
  for (int a : addresses) text += (text.empty() ? "" : ",") + std::to_string(a);
  return text;
}

}  // namespace bridgetest
