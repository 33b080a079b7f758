// A field run replayed on the desk, as a user does it: examples/drive-to-wall
// run on the simulator with QUIBO_RECORD, then run again, unchanged, with
// QUIBO_SIM_REPLAY on that recording (and itself recorded). The replay gets
// the field's readings, the program stops at the wall on the same reading,
// and its stop goes out as soon after that reading as in the field: the
// program polls every 10 ms on its own clock, so a stop may leave an
// exchange or two sooner or later, and the replay's one line then says
// exactly where.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "recorded-file.h"
#include "temp-dir.h"

namespace simtest {
namespace {

constexpr int kWallNear = 1000;  // the example's "a wall ahead"
constexpr int kSpeed = 60;       // the example's speed
// Exchanges from the reading to the stop leaving: the program's 10 ms poll
// is 3 exchanges; the rest is room for a busy machine.
constexpr size_t kReaction = 60;

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

ProgramRun runExample(const TempDir &dir, const std::map<std::string, std::string> &settings) {
  std::string command = "env -u QUIBO_RECORD -u QUIBO_SIM_REPLAY -u QUIBO_SIM_STEP_US";
  for (const auto &[name, value] : settings) command += " " + name + "='" + value + "'";
  const std::string errors = dir.file("stderr.txt");
  command +=
      " LD_LIBRARY_PATH='" QUIBO_SIM_LIBRARY_DIR "' '" QUIBO_DRIVE_TO_WALL "' 2>'" + errors + "'";
  ProgramRun run;
  std::FILE *out = popen(command.c_str(), "r");
  if (!out) return run;
  char chunk[1024];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) run.out.append(chunk, n);
  run.status = pclose(out);
  std::ifstream err(errors);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  return run;
}

// The line of the output that starts with `lead`.
std::string lineStarting(const std::string &text, const std::string &lead) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(lead, 0) == 0) return line;
  }
  return "";
}

int int16At(const std::vector<uint8_t> &bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

int speedOf(uint8_t b) { return (b & 0x80) ? (b & 0x7F) : -(b & 0x7F); }
int leftSpeed(const recorded::Exchange &e) { return speedOf(e.command[1 + 5]); }
int rightSpeed(const recorded::Exchange &e) { return speedOf(e.command[1 + 4]); }

// The first exchange whose reply says "a wall ahead": a proximity report of
// the robot (slot 0) with sensor 0 or 7 above the example's threshold.
std::optional<size_t> wallSeen(const std::vector<recorded::Exchange> &exchanges) {
  for (size_t n = 0; n < exchanges.size(); ++n) {
    const std::vector<uint8_t> &r = exchanges[n].reply;
    if (r.size() == 64 && r[0] == 3 && std::max(int16At(r, 1), int16At(r, 13)) > kWallNear) {
      return n;
    }
  }
  return std::nullopt;
}

// The exchange whose command stops the robot after it drove.
std::optional<size_t> stopSent(const std::vector<recorded::Exchange> &exchanges) {
  bool drove = false;
  for (size_t n = 0; n < exchanges.size(); ++n) {
    const bool driving = leftSpeed(exchanges[n]) == kSpeed && rightSpeed(exchanges[n]) == kSpeed;
    if (drove && !driving) return n;
    drove = drove || driving;
  }
  return std::nullopt;
}

std::vector<recorded::Exchange> exchangesOf(const std::string &path) {
  recorded::File file;
  std::string error;
  EXPECT_TRUE(recorded::read(path, file, error)) << path << ": " << error;
  return recorded::exchanges(file);
}

TEST(ReplayedExample, DriveToWallStopsOnTheSameReadingAsInTheField) {
  TempDir dir;
  const std::string field = dir.file("field.pcap"), replayed = dir.file("replayed.pcap");
  const ProgramRun first = runExample(dir, {{"QUIBO_RECORD", field},
                                            {"QUIBO_SIM_SCENE", QUIBO_WALL_SCENE},
                                            {"QUIBO_SIM_STEP_US", "12000"}});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const ProgramRun again =
      runExample(dir, {{"QUIBO_SIM_REPLAY", field}, {"QUIBO_RECORD", replayed}});
  ASSERT_EQ(again.status, 0) << "it stopped at a wall\n" << again.out << again.err;

  // The same readings: every reply of the replay is the field's, in order.
  const std::vector<recorded::Exchange> a = exchangesOf(field), b = exchangesOf(replayed);
  ASSERT_FALSE(a.empty());
  ASSERT_LE(b.size(), a.size());
  for (size_t n = 0; n < b.size(); ++n) ASSERT_EQ(b[n].reply, a[n].reply) << "exchange " << n + 1;

  // The same decision, on the same reading.
  const std::optional<size_t> seen = wallSeen(a);
  ASSERT_TRUE(seen.has_value());
  const std::vector<uint8_t> &reading = a[*seen].reply;
  const std::string decided = "front proximity " +
                              std::to_string(std::max(int16At(reading, 1), int16At(reading, 13))) +
                              " after ";
  EXPECT_EQ(lineStarting(first.out, decided).empty(), false) << first.out;
  EXPECT_EQ(lineStarting(again.out, decided).empty(), false) << again.out;

  // Each stop goes out after that reading, within the program's reaction.
  const std::optional<size_t> stopA = stopSent(a), stopB = stopSent(b);
  ASSERT_TRUE(stopA.has_value());
  EXPECT_GT(*stopA, *seen);
  EXPECT_LE(*stopA, *seen + kReaction);
  if (stopB) {
    EXPECT_GT(*stopB, *seen);
    EXPECT_LE(*stopB, *seen + kReaction);
  } else {
    // Later than the field's end: the base station went away first.
    EXPECT_EQ(b.size(), a.size());
    EXPECT_NE(again.err.find("base station gone"), std::string::npos) << again.err;
  }

  // Where the commands first differ, the replay said so, in one line.
  size_t n = 0;
  while (n < b.size() && a[n].command == b[n].command) ++n;
  const std::string told = lineStarting(again.err, "quibo-sim: replay of ");
  if (n == b.size()) {
    EXPECT_EQ(told, "") << "the same commands throughout";
  } else {
    const bool left = leftSpeed(a[n]) != leftSpeed(b[n]);
    EXPECT_EQ(told, "quibo-sim: replay of '" + field + "' differs at exchange " +
                        std::to_string(n + 1) + " (frame " + std::to_string(a[n].commandFrame) +
                        "), slot 0, " + (left ? "left" : "right") + " speed: recorded " +
                        std::to_string(left ? leftSpeed(a[n]) : rightSpeed(a[n])) + ", now " +
                        std::to_string(left ? leftSpeed(b[n]) : rightSpeed(b[n])));
  }
}

}  // namespace
}  // namespace simtest
