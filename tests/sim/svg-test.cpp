// The picture of a run, and how it reaches its file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "station-fixture.h"
#include "svg-picture.h"
#include "temp-dir.h"

using namespace simtest;

TEST(Picture, ShowsArenaPathsPosesAndLedColours) {
  sim::Arena arena = walledBox(800, 600);
  arena.lines.push_back({{{100, 300}, {700, 300}}, 20});
  Station st(setupWith(arena, {{0x0BB9, 200, 200, 0}, {0x0BBA, 600, 450, 90}}));
  st.run(commandPacket({{.address = 0x0BB9, .left = 60, .right = 70, .red = 100},
                        {.address = 0x0BBA, .green = 100, .blue = 50, .smallLeds = 0x01}}),
         1000);
  const std::string svg = sim::renderSvg(st.world());
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find(">3001</text>"), std::string::npos) << "label of the first robot";
  EXPECT_NE(svg.find(">3002</text>"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ff0000\""), std::string::npos) << "red LED at 100";
  EXPECT_NE(svg.find("fill=\"#00ff80\""), std::string::npos) << "green 100, blue 50";
  EXPECT_NE(svg.find("fill=\"#ffd700\""), std::string::npos) << "a lit small LED";
  // Only the robot that drove leaves a path.
  size_t paths = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    ++paths;
  }
  EXPECT_EQ(paths, 1u);
  // Its path runs from the start (x 200 + 40 border, y flipped: 600 - 200 + 40).
  EXPECT_NE(svg.find("points=\"240.0,440.0 "), std::string::npos);
}

TEST(Picture, PathStaysBoundedOnALongRun) {
  Station st(setupWith(openTable(), {{0x0BB9, 1000, 1000, 0}}), sim::LinkSetup{}, 100000);
  st.run(commandPacket({{.address = 0x0BB9, .left = 20, .right = 40}}),
         36000);  // an hour, circling
  EXPECT_LE(st.robot(0x0BB9).path().size(), static_cast<size_t>(sim::kMaxPathPoints));
  EXPECT_GT(st.robot(0x0BB9).path().size(), static_cast<size_t>(sim::kMaxPathPoints) / 4);
}

TEST(PictureFile, ReplacesARegularFileOnly) {
  TempDir dir;
  std::string error;
  const std::string path = dir.write("run.svg", std::string(10000, 'x'));
  ASSERT_TRUE(sim::writeTextFile(path, "<svg/>\n", error)) << error;
  EXPECT_EQ(readWhole(path), "<svg/>\n");

  // A link in its place is not followed.
  const std::string target = dir.write("precious.txt", "keep");
  const std::string link = dir.file("link.svg");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(sim::writeTextFile(link, "<svg/>\n", error));
  EXPECT_EQ(readWhole(target), "keep");

  EXPECT_FALSE(sim::writeTextFile(dir.file(""), "<svg/>\n", error)) << "a directory";
  EXPECT_FALSE(sim::writeTextFile(dir.file("no/such/dir.svg"), "<svg/>\n", error));
  EXPECT_FALSE(error.empty());
}
