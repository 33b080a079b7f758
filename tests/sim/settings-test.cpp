// Reading the QUIBO_SIM_ settings and scene files: what is accepted, and a
// clear error for everything else.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "case-name.h"
#include "scene-file.h"
#include "temp-dir.h"

using namespace simtest;

namespace {

// Settings pass through two stages here: readSettings fills a Settings from a lookup function and
// refuses values that are wrong in themselves, then buildWorldSetup makes a WorldSetup and refuses
// poses the arena cannot hold. The lookup keeps a reference to the caller's map and hands out
// pointers into its strings, so the map must outlive it and stay unchanged meanwhile. A missing
// name gives null, meaning unset, which differs from a variable set to an empty string. Scene
// texts go to parseScene directly, or through loadSceneFile where the file itself matters.
sim::SettingLookup from(const std::map<std::string, std::string> &vars) {
  return [&vars](const char *name) -> const char * {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

TEST(Settings, NothingSetGivesTheDefaults) {
  const std::map<std::string, std::string> none;
  sim::Settings s;
  std::string error;
  ASSERT_TRUE(sim::readSettings(from(none), s, error)) << error;
  EXPECT_EQ(s.seed, 1u);
  EXPECT_EQ(s.link.lossPercent, 0);
  EXPECT_TRUE(s.robots.empty());
  EXPECT_FALSE(s.join.has_value());
  EXPECT_EQ(s.stepUs, 0);
  EXPECT_TRUE(s.svgPath.empty());
  EXPECT_FALSE(s.unplug.has_value());
  EXPECT_TRUE(s.replayPath.empty());
  sim::WorldSetup w;
  ASSERT_TRUE(sim::buildWorldSetup(s, w, error)) << error;
  // The join setting is still empty after readSettings and becomes true only in the WorldSetup.
  // Keeping "unset" apart from "on" lets a scene's own "join off" count when the variable is
  // absent, as FileGivesArenaRobotsAndJoin checks.
  EXPECT_TRUE(w.join);
  EXPECT_EQ(w.arena.width, 1200);
}

TEST(Settings, EveryVariableIsRead) {
  // The values mix the accepted spellings: decimal and hex numbers (0x2A is 42, 0x0BBA is 3002), a
  // percent sign after the loss, and a space after a separator. The scene variable has its own
  // test further down.
  const std::map<std::string, std::string> vars = {
      {"QUIBO_SIM_SEED", "0x2A"},
      {"QUIBO_SIM_LOSS", "12.5%"},
      {"QUIBO_SIM_ROBOT_LOSS", "3001=50; 0x0BBA=0"},
      {"QUIBO_SIM_ROBOTS", "3001=100,200,90;3002=300.5,200,-45,7"},
      {"QUIBO_SIM_JOIN", "off"},
      {"QUIBO_SIM_STEP_US", "4000"},
      {"QUIBO_SIM_SVG", "/tmp/a b;c.svg"},
      {"QUIBO_SIM_UNPLUG", "1500, 2000"},
      {"QUIBO_SIM_REPLAY", "/tmp/field run.pcap"},
  };
  sim::Settings s;
  std::string error;
  ASSERT_TRUE(sim::readSettings(from(vars), s, error)) << error;
  EXPECT_EQ(s.seed, 42u);
  // Exact comparison works because 12.5, like 300.5 below, has an exact binary form.
  EXPECT_EQ(s.link.lossPercent, 12.5);
  // The sizes are asserted, not just expected, because indexing a vector that came out too short
  // would be undefined behaviour.
  ASSERT_EQ(s.link.robotLoss.size(), 2u);
  EXPECT_EQ(s.link.robotLoss[0].address, 3001);
  EXPECT_EQ(s.link.robotLoss[0].percent, 50);
  EXPECT_EQ(s.link.robotLoss[1].address, 3002);
  EXPECT_EQ(s.link.robotLoss[1].percent, 0);
  ASSERT_EQ(s.robots.size(), 2u);
  EXPECT_EQ(s.robots[1].address, 3002);
  EXPECT_EQ(s.robots[1].x, 300.5);
  EXPECT_EQ(s.robots[1].headingDeg, -45);
  // The fourth number of a robot entry is its selector and may be left out, as in the entry for
  // 3001.
  EXPECT_EQ(s.robots[1].selector, 7);
  // Comparing the optional itself matters: an empty optional is not equal to false, so this passes
  // only if "off" was really read.
  EXPECT_EQ(s.join, false);
  EXPECT_EQ(s.stepUs, 4000);
  // A semicolon separates entries in the robot lists, but a path is taken whole, with its
  // semicolon and space.
  EXPECT_EQ(s.svgPath, "/tmp/a b;c.svg");
  ASSERT_TRUE(s.unplug.has_value());
  EXPECT_EQ(s.unplug->atMs, 1500);
  EXPECT_EQ(s.unplug->forMs, 2000);
  EXPECT_EQ(s.replayPath, "/tmp/field run.pcap");
}

struct BadSetting {
  const char *name, *value;
};

// GoogleTest finds this overload through the namespace of BadSetting, so both must stay in the
// same one. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const BadSetting &b, std::ostream *os) { *os << b.name << "='" << b.value << "'"; }

class BadSettings : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettings, AreRefusedNamingTheVariable) {
  const std::map<std::string, std::string> vars = {{GetParam().name, GetParam().value}};
  sim::Settings s;
  std::string error;
  EXPECT_FALSE(sim::readSettings(from(vars), s, error));
  // Searching backwards from position 0 can match only at the very start, so the message has to
  // begin with the variable's name, not merely contain it.
  EXPECT_EQ(error.rfind(GetParam().name, 0), 0u) << error;
}

// Several rows sit just past a limit: 18446744073709551616 is 2^64, one more than 64 bits hold,
// and address 70000 exceeds the 16-bit maximum of 65535. "nan" needs its own row because
// comparisons with NaN are false, so a check for below 0 or above 100 would let it through.
// Repeated robots are told by number, not spelling: 11 and 0x0B are the same address.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettings,
    ::testing::Values(
        BadSetting{"QUIBO_SIM_SEED", "abc"}, BadSetting{"QUIBO_SIM_SEED", "-1"},
        BadSetting{"QUIBO_SIM_SEED", "18446744073709551616"}, BadSetting{"QUIBO_SIM_LOSS", "101"},
        BadSetting{"QUIBO_SIM_LOSS", "30x"}, BadSetting{"QUIBO_SIM_LOSS", "nan"},
        BadSetting{"QUIBO_SIM_LOSS", ""}, BadSetting{"QUIBO_SIM_ROBOT_LOSS", "3001"},
        BadSetting{"QUIBO_SIM_ROBOT_LOSS", "70000=5"},
        BadSetting{"QUIBO_SIM_ROBOT_LOSS", "11=100;11=0"},
        BadSetting{"QUIBO_SIM_ROBOT_LOSS", "11=100; 0x0B=0"},
        BadSetting{"QUIBO_SIM_ROBOTS", "3001=1,2"},
        BadSetting{"QUIBO_SIM_ROBOTS", "3001=1,2,3,4,5"},
        BadSetting{"QUIBO_SIM_ROBOTS", "3001=100,100,400"},
        BadSetting{"QUIBO_SIM_ROBOTS", "3001=100,100,0;3001=300,300,0"},
        BadSetting{"QUIBO_SIM_ROBOTS", "x=100,100,0"}, BadSetting{"QUIBO_SIM_JOIN", "maybe"},
        BadSetting{"QUIBO_SIM_STEP_US", "2000000"}, BadSetting{"QUIBO_SIM_STEP_US", "-5"},
        BadSetting{"QUIBO_SIM_SVG", ""}, BadSetting{"QUIBO_SIM_SCENE", ""},
        BadSetting{"QUIBO_SIM_UNPLUG", "1500"}, BadSetting{"QUIBO_SIM_UNPLUG", "1500,2000,3"},
        BadSetting{"QUIBO_SIM_UNPLUG", "-1,2000"}, BadSetting{"QUIBO_SIM_UNPLUG", "1500,x"},
        BadSetting{"QUIBO_SIM_UNPLUG", "1500,86400001"}, BadSetting{"QUIBO_SIM_REPLAY", ""}));

TEST(Settings, OverlongValueIsRefused) {
  const std::map<std::string, std::string> vars = {
      {"QUIBO_SIM_ROBOTS", std::string(sim::kMaxSettingBytes + 1, ';')}};
  sim::Settings s;
  std::string error;
  EXPECT_FALSE(sim::readSettings(from(vars), s, error));
  // The wording is checked because a long run of semicolons might also be refused as a malformed
  // list; only the length message shows that the size limit acted.
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

struct BadPose {
  const char *robots, *expected;
};

void PrintTo(const BadPose &b, std::ostream *os) { *os << "'" << b.robots << "'"; }

class BadStartPoses : public ::testing::TestWithParam<BadPose> {};

TEST_P(BadStartPoses, AreRefusedByTheArena) {
  const std::map<std::string, std::string> vars = {{"QUIBO_SIM_ROBOTS", GetParam().robots}};
  sim::Settings s;
  std::string error;
  // These values are well formed, so reading them must succeed. The refusal has to come from
  // buildWorldSetup, which knows the arena's size and walls.
  ASSERT_TRUE(sim::readSettings(from(vars), s, error)) << error;
  sim::WorldSetup w;
  EXPECT_FALSE(sim::buildWorldSetup(s, w, error));
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// The last row puts two robots 30 mm apart, centre to centre, which is too close for two bodies;
// the message names the one already placed. GoogleTest needs unique test names, so two rows must
// not give the same name from their robots text.
INSTANTIATE_TEST_SUITE_P(
    Table, BadStartPoses,
    ::testing::Values(BadPose{"5=-10,100,0", "does not stand on the table"},
                      BadPose{"5=100,2000,0", "does not stand on the table"},
                      BadPose{"5=20,100,0", "in a wall"},  // the default arena's left wall
                      BadPose{"5=300,300,0;6=330,300,0", "overlaps robot 5"}),
    [](const ::testing::TestParamInfo<BadPose> &c) { return simtest::caseName(c.param.robots); });

TEST(Scene, FileGivesArenaRobotsAndJoin) {
  TempDir dir;
  // Besides the directives, the text tries a comment after a directive, a hex address and one line
  // ending in CR LF. The carriage return must not become part of the robot's last number.
  const std::string path = dir.write("arena.txt",
                                     "# a test arena\n"
                                     "table 800 600\n"
                                     "walls left top   # the rest is edge\n"
                                     "wall 400 100 400 300\n"
                                     "line 100 50 700 50 30\n"
                                     "ring 200 400 80\n"
                                     "robot 0x0BB9 150 150 90 3\r\n"
                                     "robot 12 600 400 -30\n"
                                     "join off\n");
  // Robot 12 is given both here and in the scene, at different poses, to show which source wins.
  // Robot 3001 is only in the scene and has to survive the merge.
  const std::map<std::string, std::string> vars = {{"QUIBO_SIM_SCENE", path},
                                                   {"QUIBO_SIM_ROBOTS", "12=650,450,180"}};
  sim::Settings s;
  std::string error;
  ASSERT_TRUE(sim::readSettings(from(vars), s, error)) << error;
  sim::WorldSetup w;
  ASSERT_TRUE(sim::buildWorldSetup(s, w, error)) << error;
  EXPECT_EQ(w.arena.width, 800);
  EXPECT_EQ(w.arena.height, 600);
  EXPECT_TRUE(w.arena.sideWall[static_cast<int>(sim::Side::kLeft)]);
  EXPECT_TRUE(w.arena.sideWall[static_cast<int>(sim::Side::kTop)]);
  EXPECT_FALSE(w.arena.sideWall[static_cast<int>(sim::Side::kRight)]);
  // Only the "wall" directive adds to extraWalls; the sides named by "walls" are kept as flags in
  // sideWall, so the count is 1 and not 3.
  ASSERT_EQ(w.arena.extraWalls.size(), 1u);
  ASSERT_EQ(w.arena.lines.size(), 1u);
  EXPECT_EQ(w.arena.lines[0].width, 30);
  ASSERT_EQ(w.arena.rings.size(), 1u);
  // The ring line gives a centre and a radius but no width, so 20 is the default.
  EXPECT_EQ(w.arena.rings[0].width, 20);
  // Still two robots: the variable's entry for 12 takes the place of the scene's entry and is not
  // added as a third.
  ASSERT_EQ(w.robots.size(), 2u);
  EXPECT_EQ(w.robots[0].address, 3001);
  EXPECT_EQ(w.robots[0].selector, 3);
  EXPECT_EQ(w.robots[1].x, 650) << "the variable's pose replaces the scene's";
  EXPECT_FALSE(w.join);
}

struct BadScene {
  const char *text, *expected;
};

// The scene texts contain line breaks, so the expected message stands for the case in the output.
void PrintTo(const BadScene &b, std::ostream *os) { *os << "'" << b.expected << "'"; }

class BadScenes : public ::testing::TestWithParam<BadScene> {};

TEST_P(BadScenes, AreRefusedWithTheLine) {
  sim::Scene scene;
  std::string error;
  EXPECT_FALSE(sim::parseScene(GetParam().text, scene, error));
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScenes,
    ::testing::Values(BadScene{"", "no 'table"}, BadScene{"# only a comment\n", "no 'table"},
                      BadScene{"walls left\ntable 500 500\n", "line 1: the first directive"},
                      BadScene{"table 500 500\ntable 500 500\n", "line 2: 'table' may be given"},
                      BadScene{"table 50 500\n", "line 1: table sides"},
                      BadScene{"table 500 500\nfloor 1\n", "line 2: unknown directive 'floor'"},
                      BadScene{"table 500 500\nwalls left up\n", "unknown side 'up'"},
                      BadScene{"table 500 500\nwall 0 0 600 0\n", "line 2: a point must lie"},
                      BadScene{"table 500 500\nline 0 0 100 100 0\n", "a line width"},
                      BadScene{"table 500 500\nring 100 100 -5\n", "a ring radius"},
                      BadScene{"table 500 500\nrobot 1 100 100\n", "expected: robot"},
                      BadScene{"table 500 500\nrobot 1 100 100 0\nrobot 1 300 300 0\n",
                               "line 3: robot 1 is given twice"},
                      BadScene{"table 500 500\nrobot 1 100 1e3 0\n", "a point must lie"},
                      BadScene{"table 500 500\nrobot 1 100 100 0 256\n", "selector"},
                      BadScene{"table 500 500\nwalls left\nrobot 1 10 100 0\n", "in a wall"},
                      BadScene{"table 500 500\njoin yes\n", "expected: join on|off"}),
    [](const ::testing::TestParamInfo<BadScene> &c) {
      // Two rows expect the same "no 'table" text, so the index in front keeps the test names
      // unique, which GoogleTest requires.
      return std::to_string(c.index) + "_" + simtest::caseName(c.param.expected);
    });

TEST(Scene, SizesAreBounded) {
  sim::Scene scene;
  std::string error;
  // The second line holds nothing but 300 spaces and is still refused, so the length limit applies
  // to blank lines too.
  EXPECT_FALSE(sim::parseScene("table 500 500\n" + std::string(300, ' ') + "\n", scene, error));
  EXPECT_NE(error.find("line 2: longer than"), std::string::npos) << error;

  std::string many = "table 500 500\n";
  // The "<=" makes one wall more than the limit. The walls are identical, and the message shows
  // that their number, not the repetition, is the reason.
  for (size_t i = 0; i <= sim::kMaxSceneWalls; ++i) many += "wall 0 0 10 10\n";
  EXPECT_FALSE(sim::parseScene(many, scene, error));
  EXPECT_NE(error.find("too many walls"), std::string::npos) << error;

  // The length 16 is needed: 14 bytes for the table line, then the NUL and a newline. Built from
  // the literal alone, the string would end at the NUL and be a valid scene.
  EXPECT_FALSE(sim::parseScene(std::string("table 500 500\n\0\n", 16), scene, error));
  EXPECT_NE(error.find("not a text file"), std::string::npos) << error;

  TempDir dir;
  // The table line is valid and the rest is a comment, so only the size can be refused.
  const std::string big = dir.write("big.txt", "table 500 500\n" + std::string(70000, '#'));
  EXPECT_FALSE(sim::loadSceneFile(big, scene, error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(Scene, OnlyARegularFileIsRead) {
  TempDir dir;
  sim::Scene scene;
  std::string error;
  EXPECT_FALSE(sim::loadSceneFile(dir.file("missing.txt"), scene, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  // An empty name stands for the temporary directory itself.
  EXPECT_FALSE(sim::loadSceneFile(dir.file(""), scene, error)) << "a directory";
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

  // A FIFO with no writer must neither hang nor be read.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain blocking open
  // before the file type is known would stall the whole test run here.
  EXPECT_FALSE(sim::loadSceneFile(dir.file("fifo"), scene, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
