// The picture of a run, and how it reaches its file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "station-fixture.h"
#include "svg-picture.h"
#include "temp-dir.h"

using namespace simtest;

namespace {

// The table and the robots on it, without the legend beside them.
std::string tablePart(const std::string &svg) {
  const size_t legend = svg.find("<g id=\"legend\">");
  EXPECT_NE(legend, std::string::npos) << "no legend";
  return svg.substr(0, legend);
}

std::string legendPart(const std::string &svg) {
  const size_t legend = svg.find("<g id=\"legend\">");
  return legend == std::string::npos ? "" : svg.substr(legend);
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One element's start tag: its name and attributes.
struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string operator[](const std::string &a) const {
    const auto it = attributes.find(a);
    return it == attributes.end() ? "" : it->second;
  }
  double number(const std::string &a) const { return std::stod((*this)[a]); }
};

// Every start tag of the document, in order (the picture has no quoted '>').
std::vector<Tag> tags(const std::string &svg) {
  std::vector<Tag> all;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const size_t end = svg.find('>', at);
    if (end == std::string::npos || svg[at + 1] == '/' || svg[at + 1] == '?') continue;
    const std::string body = svg.substr(at + 1, end - at - 1);
    Tag t;
    size_t pos = body.find_first_of(" /");
    t.name = body.substr(0, pos);
    while (pos != std::string::npos) {
      const size_t eq = body.find("=\"", pos);
      if (eq == std::string::npos) break;
      const size_t nameStart = body.find_last_of(' ', eq) + 1;
      const size_t close = body.find('"', eq + 2);
      t.attributes[body.substr(nameStart, eq - nameStart)] = body.substr(eq + 2, close - eq - 2);
      pos = close + 1;
    }
    all.push_back(t);
  }
  return all;
}

// The values of one attribute on every element of one class.
std::vector<std::string> attributeOf(const std::string &svg, const std::string &cls,
                                     const std::string &attribute) {
  std::vector<std::string> values;
  for (const Tag &t : tags(svg)) {
    if (t["class"] == cls) values.push_back(t[attribute]);
  }
  return values;
}

// Distance of two "#rrggbb" colours in RGB space, 0..441.
double colourDistance(const std::string &a, const std::string &b) {
  double sum = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = std::stoi(a.substr(1 + 2 * c, 2), nullptr, 16) -
                     std::stoi(b.substr(1 + 2 * c, 2), nullptr, 16);
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace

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
  const std::string table = tablePart(svg);
  EXPECT_NE(table.find(">3001</text>"), std::string::npos) << "label of the first robot";
  EXPECT_NE(table.find(">3002</text>"), std::string::npos);
  EXPECT_NE(table.find("fill=\"#ff0000\""), std::string::npos) << "red LED at 100";
  EXPECT_NE(table.find("fill=\"#00ff80\""), std::string::npos) << "green 100, blue 50";
  EXPECT_NE(table.find("fill=\"#ffd700\""), std::string::npos) << "a lit small LED";
  // Each body names its robot and the wheel speeds of its last command.
  EXPECT_EQ(attributeOf(table, "robot", "data-address"),
            (std::vector<std::string>{"3001", "3002"}));
  EXPECT_EQ(attributeOf(table, "robot", "data-left"), (std::vector<std::string>{"60", "0"}));
  EXPECT_EQ(attributeOf(table, "robot", "data-right"), (std::vector<std::string>{"70", "0"}));
  // Only the robot that drove leaves a path.
  EXPECT_EQ(count(table, "<polyline"), 1u);
  // Its path runs from the start (x 200 + 40 border, y flipped: 600 - 200 + 40).
  EXPECT_NE(table.find("points=\"240.0,440.0 "), std::string::npos);
}

TEST(Picture, TitleAndLegendCountTheRobotsInWords) {
  const struct {
    sim::WorldSetup setup;
    const char *count;
  } cases[] = {{setupWith(walledBox(800, 600), {{0x0BB9, 200, 200, 0}}), "1 robot"},
               {setupWith(walledBox(800, 600), {{0x0BB9, 200, 200, 0}, {0x0BBA, 600, 450, 90}}),
                "2 robots"}};
  for (const auto &c : cases) {
    Station st(c.setup, sim::LinkSetup{}, 5000);
    st.run(commandPacket({{.address = 0x0BB9, .left = 30, .right = 30}}), 1000);  // 5 s
    const std::string svg = sim::renderSvg(st.world());
    EXPECT_NE(
        svg.find(std::string("<title>quibolink simulator: ") + c.count + " after 5.0 s</title>"),
        std::string::npos)
        << svg.substr(0, 400);
    EXPECT_NE(legendPart(svg).find(std::string(">") + c.count + ", 5.0 s simulated</text>"),
              std::string::npos);
  }
}

TEST(Picture, ShowsTheRunTimeTheRobotCountALegendAndAScaleBar) {
  Station st(setupWith(walledBox(800, 600), {{0x0BB9, 200, 200, 0}, {0x0BBA, 600, 450, 90}}),
             sim::LinkSetup{}, 5000);
  st.run(commandPacket({{.address = 0x0BB9, .left = 30, .right = 30}}), 1000);  // 5 s
  const std::string legend = legendPart(sim::renderSvg(st.world()));
  for (const char *key :
       {">wall<", ">dark line on the floor<", ">table's edge, no wall<", ">where a robot started<",
        ">its path, one colour a robot<", ">robot: body in its LED colour<", ">200 mm<"}) {
    EXPECT_NE(legend.find(key), std::string::npos) << key;
  }
  // The scale bar is as long as it says, in the picture's millimetres.
  const size_t scale = legend.find("<g id=\"scale\">");
  ASSERT_NE(scale, std::string::npos);
  const Tag bar = tags(legend.substr(scale))[1];
  ASSERT_EQ(bar.name, "line");
  EXPECT_DOUBLE_EQ(bar.number("x2") - bar.number("x1"), 200.0);
}

TEST(Picture, WallsAndDarkLinesAreDrawnUnlike) {
  sim::Arena arena = walledBox(800, 600);
  arena.sideWall[static_cast<int>(sim::Side::kRight)] = false;
  arena.extraWalls.push_back({{400, 100}, {400, 500}});
  arena.lines.push_back({{{100, 300}, {300, 300}}, 20});
  Station st(setupWith(arena, {}));
  const std::vector<Tag> drawn = tags(tablePart(sim::renderSvg(st.world())));
  // In the picture, the floor line runs from (140, 340) to (340, 340), the wall
  // on the table along x 440 from y 540 to 140, the edge along x 840.
  std::vector<Tag> stripe, wall, edge;
  for (const Tag &t : drawn) {
    if (t.name != "line") continue;
    if (t["x1"] == "140.0" && t["y1"] == "340.0" && t["x2"] == "340.0") stripe.push_back(t);
    if (std::abs(t.number("x1") - 440) <= 3 && t["x1"] == t["x2"] &&
        std::abs(t.number("y1") - t.number("y2")) >= 399) {
      wall.push_back(t);
    }
    if (t["x1"] == "840.0" && t["x2"] == "840.0") edge.push_back(t);
  }
  // A line of the floor: one flat stripe of its own width.
  ASSERT_EQ(stripe.size(), 1u) << "one flat layer";
  EXPECT_EQ(stripe[0]["stroke-width"], "20.0");
  // The wall: a bar in layers (shadow, rim, body, ridge), none in the line's colour.
  EXPECT_GE(wall.size(), 3u);
  for (const Tag &t : wall) EXPECT_NE(t["stroke"], stripe[0]["stroke"]);
  // The side without a wall is the table's edge, dashed.
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_NE(edge[0]["stroke-dasharray"], "");
}

TEST(Picture, PathsLookUnlikeAnyLedAndLabelsAreDrawnLast) {
  // Eight robots side by side, each lit in another colour, all driving.
  sim::WorldSetup setup = setupWith(walledBox(1400, 400), {});
  // Every LED at full level or off: the colours a path must not be mistaken for.
  const uint8_t levels[8][3] = {{100, 0, 0},   {0, 100, 0},   {0, 0, 100},     {100, 100, 0},
                                {100, 0, 100}, {0, 100, 100}, {100, 100, 100}, {0, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    setup.robots.push_back({static_cast<uint16_t>(100 + i), 100.0 + 160 * i, 100, 90});
  }
  auto slot = [&](int i) {
    return SlotCommand{.address = static_cast<uint16_t>(100 + i),
                       .left = 40,
                       .right = 40,
                       .red = levels[i][0],
                       .green = levels[i][1],
                       .blue = levels[i][2]};
  };
  const Packet first = commandPacket({slot(0), slot(1), slot(2), slot(3)});
  const Packet second = commandPacket({slot(4), slot(5), slot(6), slot(7)});
  Station st(std::move(setup));
  for (int i = 0; i < 50; ++i) {
    st.exchange(first);
    st.exchange(second);
  }
  const std::string table = tablePart(sim::renderSvg(st.world()));
  const std::vector<std::string> bodies = attributeOf(table, "robot", "fill");
  const std::vector<std::string> paths = attributeOf(table, "path", "stroke");
  ASSERT_EQ(bodies.size(), 8u);
  ASSERT_EQ(paths.size(), 8u);
  const std::set<std::string> ledColours(bodies.begin(), bodies.end());
  EXPECT_EQ(ledColours.size(), 8u) << "eight LED colours";
  for (const std::string &p : paths) {
    for (const std::string &led : ledColours) {
      EXPECT_GT(colourDistance(p, led), 100.0) << "path " << p << " looks like LED " << led;
    }
  }
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 8u)
      << "each robot a path colour of its own";
  EXPECT_LT(table.rfind("class=\"robot\""), table.find("class=\"label\""))
      << "no body drawn over a label";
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
  ASSERT_TRUE(sim::writeFileAtomically(path, "<svg/>\n", error)) << error;
  EXPECT_EQ(readWhole(path), "<svg/>\n");

  // A link in its place is not followed, nor replaced.
  const std::string target = dir.write("precious.txt", "keep");
  const std::string link = dir.file("link.svg");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(sim::writeFileAtomically(link, "<svg/>\n", error));
  EXPECT_EQ(readWhole(target), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(sim::writeFileAtomically(dir.file("folder"), "<svg/>\n", error)) << "a directory";
  EXPECT_FALSE(sim::writeFileAtomically(dir.file("no/such/dir.svg"), "<svg/>\n", error));
  EXPECT_FALSE(error.empty());

  // Nothing but what the test made is left in the folder.
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.file(""))) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"run.svg", "precious.txt", "link.svg", "folder"}));
}

TEST(PictureFile, AReaderSeesTheOldFileOrTheWholeNewOne) {
  TempDir dir;
  std::string error;
  const std::string path = dir.write("run.svg", "old picture\n");
  // A reader that opened the file before the write keeps reading the old
  // file: the new one arrives under the name, not over the old bytes.
  std::ifstream reader(path, std::ios::binary);
  const std::string text(200000, 'n');
  ASSERT_TRUE(sim::writeFileAtomically(path, text, error)) << error;
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old picture\n");
  EXPECT_EQ(readWhole(path), text);
  size_t files = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.file(""))) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left beside it";
}
