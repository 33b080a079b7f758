// Drawing the arena and the robots as SVG, one unit a millimetre, with a
// legend beside the table. The picture's y axis points down, the arena's up:
// every y on the table is flipped on the way out.
#include "svg-picture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file-open.h"
#include "sim-constants.h"

namespace sim {

namespace {

constexpr double kBorderMm = 40;        // room around the table for walls and labels
constexpr double kLegendGapMm = 40;     // between the table and the legend
constexpr double kLegendWidthMm = 330;  // the legend column
constexpr double kLegendRowMm = 34;
constexpr double kScaleBarMm = 200;
constexpr double kWallBarMm = 12;  // walls have no thickness in the model; drawn as bars
constexpr const char *kFont = "font-family=\"sans-serif\"";

// Muted colours that no lit LED is drawn in, so that a path never looks like
// a robot's light.
constexpr const char *kPathColours[] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                        "#66a61e", "#a6761d", "#666666", "#2c4a7a"};
constexpr const char *kFloorColour = "#f3ead8";
constexpr const char *kDarkColour = "#2e2e2e";
constexpr const char *kEdgeColour = "#a08c6c";
constexpr const char *kLedOffColour = "#f4f4f4";
constexpr const char *kSmallLedLit = "#ffd700";
constexpr const char *kSmallLedOff = "#bbbbbb";

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Picture coordinates: x and y place a point of the table, the others are
// already in the picture's frame.
struct Canvas {
  double tableHeight;
  std::string out;

  std::string x(double v) const { return num(v + kBorderMm); }
  std::string y(double v) const { return num(tableHeight - v + kBorderMm); }
  Vec2 at(Vec2 p) const { return {p.x + kBorderMm, tableHeight - p.y + kBorderMm}; }

  void line(Vec2 a, Vec2 b, const std::string &attributes) {
    out += "<line x1=\"" + num(a.x) + "\" y1=\"" + num(a.y) + "\" x2=\"" + num(b.x) + "\" y2=\"" +
           num(b.y) + "\" " + attributes + "/>\n";
  }
  void circle(Vec2 c, double r, const std::string &attributes) {
    out += "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"" + num(r) + "\" " +
           attributes + "/>\n";
  }
  void text(Vec2 p, const std::string &what, const std::string &attributes) {
    out += "<text x=\"" + num(p.x) + "\" y=\"" + num(p.y) + "\" " + kFont + " " + attributes + ">" +
           what + "</text>\n";
  }

  // A raised solid bar: a shadow, a dark rim, the body and a light ridge.
  void wall(Vec2 a, Vec2 b) {
    const Vec2 shadow{2.5, 2.5};
    line(a + shadow, b + shadow,
         "stroke=\"#000000\" stroke-opacity=\"0.3\" stroke-width=\"" + num(kWallBarMm) +
             "\" stroke-linecap=\"square\"");
    line(a, b,
         "stroke=\"#3d2f22\" stroke-width=\"" + num(kWallBarMm) + "\" stroke-linecap=\"square\"");
    line(a, b,
         "stroke=\"#7a6248\" stroke-width=\"" + num(kWallBarMm - 3) +
             "\" stroke-linecap=\"square\"");
    line(a, b, "stroke=\"#b79d7e\" stroke-width=\"2.5\" stroke-linecap=\"square\"");
  }
  // A flat dark stripe on the floor, of its true width.
  void stripe(Vec2 a, Vec2 b, double width) {
    line(a, b, "stroke=\"" + std::string(kDarkColour) + "\" stroke-width=\"" + num(width) + "\"");
  }
  void edge(Vec2 a, Vec2 b) {
    line(
        a, b,
        "stroke=\"" + std::string(kEdgeColour) + "\" stroke-width=\"3\" stroke-dasharray=\"10 6\"");
  }
  void startRing(Vec2 c, const char *colour) {
    circle(
        c, 6,
        "class=\"start\" fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"");
  }
  void pathLine(const std::vector<Vec2> &points, const char *colour) {
    out += "<polyline class=\"path\" fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"";
    for (const Vec2 &v : points) out += num(v.x) + "," + num(v.y) + " ";
    out.back() = '"';
    out += "/>\n";
  }
  // A robot's body in its LED colour, its small LEDs round the rim and a
  // stroke to its front. The body also names the robot and the wheel speeds
  // of its last command, for programs that read the picture.
  void body(Vec2 c, double heading, const std::string &fill, const char *rim, bool asleep,
            uint8_t smallLeds, const std::string &data) {
    circle(c, kRobotRadiusMm,
           "class=\"robot\" fill=\"" + fill + "\" stroke=\"" + rim + "\" stroke-width=\"3\"" +
               (asleep ? " stroke-dasharray=\"6 4\"" : "") + data);
    // Headings turn counterclockwise on the table, clockwise in the picture.
    for (int n = 0; n < 8; ++n) {
      const Vec2 u = unitAt(heading + n * kPi / 4);
      const bool lit = (smallLeds >> n) & 1;
      circle(c + (kRobotRadiusMm - 6) * Vec2{u.x, -u.y}, 3,
             std::string("fill=\"") + (lit ? kSmallLedLit : kSmallLedOff) + "\"");
    }
    const Vec2 u = unitAt(heading);
    line(c, c + kRobotRadiusMm * Vec2{u.x, -u.y}, "stroke=\"#222222\" stroke-width=\"3\"");
  }
};

// The LED's colour from its levels 0..100 (larger bytes count as full); an
// LED that is off shows as a pale body.
std::string ledColour(const Command &c) {
  if (c.red == 0 && c.green == 0 && c.blue == 0) return kLedOffColour;
  auto level = [](uint8_t v) { return (std::min<int>(v, 100) * 255 + 50) / 100; };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", level(c.red), level(c.green), level(c.blue));
  return buf;
}

const char *pathColour(size_t robot) { return kPathColours[robot % std::size(kPathColours)]; }

void drawArena(Canvas &c, const Arena &a) {
  c.out += "<rect x=\"" + c.x(0) + "\" y=\"" + c.y(a.height) + "\" width=\"" + num(a.width) +
           "\" height=\"" + num(a.height) + "\" fill=\"" + kFloorColour + "\"/>\n";
  for (const DarkLine &l : a.lines) c.stripe(c.at(l.segment.a), c.at(l.segment.b), l.width);
  for (const DarkRing &r : a.rings) {
    c.circle(c.at(r.centre), r.radius,
             "fill=\"none\" stroke=\"" + std::string(kDarkColour) + "\" stroke-width=\"" +
                 num(r.width) + "\"");
  }
  for (int s = 0; s < kSides; ++s) {
    if (a.sideWall[s]) continue;
    const Segment e = sideSegment(a, static_cast<Side>(s));
    c.edge(c.at(e.a), c.at(e.b));
  }
  for (const Segment &w : a.walls()) c.wall(c.at(w.a), c.at(w.b));
}

// Paths first, then the bodies, then every address on top with a light halo,
// so that no body hides a neighbour's label.
void drawRobots(Canvas &c, const std::vector<PictureRobot> &robots) {
  for (size_t i = 0; i < robots.size(); ++i) {
    const PictureRobot &r = robots[i];
    if (r.path.size() < 2) continue;
    std::vector<Vec2> points;
    points.reserve(r.path.size() + 1);
    for (const Vec2 &v : r.path) points.push_back(c.at(v));
    points.push_back(c.at(r.pose.position));
    c.pathLine(points, pathColour(i));
  }
  for (size_t i = 0; i < robots.size(); ++i)
    c.startRing(c.at(robots[i].start.position), pathColour(i));
  for (size_t i = 0; i < robots.size(); ++i) {
    const PictureRobot &r = robots[i];
    c.body(c.at(r.pose.position), r.pose.heading, ledColour(r.command), pathColour(i), r.asleep,
           r.command.smallLeds,
           " data-address=\"" + std::to_string(r.address) + "\" data-left=\"" +
               std::to_string(r.command.leftSpeed) + "\" data-right=\"" +
               std::to_string(r.command.rightSpeed) + "\"");
  }
  for (size_t i = 0; i < robots.size(); ++i) {
    const PictureRobot &r = robots[i];
    c.text(c.at(r.pose.position + Vec2{0, kRobotRadiusMm + 6}), std::to_string(r.address),
           "class=\"label\" font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"" +
               std::string(pathColour(i)) +
               "\" stroke=\"#ffffff\" stroke-width=\"4\" stroke-linejoin=\"round\" "
               "paint-order=\"stroke\"");
  }
}

// "1 robot", "2 robots": in the legend and the title.
std::string robotCount(const Picture &p) {
  return std::to_string(p.robots.size()) + (p.robots.size() == 1 ? " robot" : " robots");
}

// The legend column: what the run was, a key to every mark and a scale bar.
// Returns its height.
double drawLegend(Canvas &c, double left, const Picture &p) {
  const double swatchL = left, swatchR = left + 44, textX = left + 58;
  double y = kBorderMm;
  c.out += "<g id=\"legend\">\n";
  c.text({left, y + 4}, "quibolink simulator", "font-size=\"20\" font-weight=\"bold\"");
  y += 30;
  c.text({left, y}, robotCount(p) + ", " + num(static_cast<double>(p.nowUs) / 1e6) + " s simulated",
         "id=\"run\" font-size=\"16\"");
  y += kLegendRowMm + 6;
  auto row = [&](const char *what) {
    c.text({textX, y + 5}, what, "font-size=\"15\"");
    y += kLegendRowMm;
  };
  c.wall({swatchL + 4, y}, {swatchR - 4, y});
  row("wall");
  c.stripe({swatchL, y}, {swatchR, y}, kDefaultLineWidthMm);
  row("dark line on the floor");
  c.edge({swatchL, y}, {swatchR, y});
  row("table's edge, no wall");
  c.startRing({swatchL + 22, y}, pathColour(0));
  row("where a robot started");
  c.pathLine({{swatchL, y + 6}, {swatchL + 15, y - 6}, {swatchL + 30, y + 4}, {swatchR, y - 4}},
             pathColour(0));
  row("its path, one colour a robot");
  auto robotKey = [&](const char *fill, bool asleep) {
    c.circle({swatchL + 22, y}, 12,
             std::string("fill=\"") + fill + "\" stroke=\"" + pathColour(0) +
                 "\" stroke-width=\"3\"" + (asleep ? " stroke-dasharray=\"6 4\"" : ""));
  };
  robotKey("#ff0000", false);
  row("robot: body in its LED colour");
  robotKey(kLedOffColour, false);
  row("robot with its LED off");
  robotKey(kLedOffColour, true);
  row("robot asleep");
  c.circle({swatchL + 12, y}, 4, "fill=\"" + std::string(kSmallLedLit) + "\"");
  c.circle({swatchL + 32, y}, 4, "fill=\"" + std::string(kSmallLedOff) + "\"");
  row("small LED on, off");
  c.line({swatchL + 10, y}, {swatchR - 10, y}, "stroke=\"#222222\" stroke-width=\"3\"");
  row("stroke to the robot's front");
  c.text({swatchL + 22, y + 5}, "3001",
         "font-size=\"14\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"" +
             std::string(pathColour(0)) + "\"");
  row("its address");
  // Scale bar, with ticks at its ends and its middle.
  y += 10;
  c.out += "<g id=\"scale\">\n";
  c.line({left, y}, {left + kScaleBarMm, y}, "stroke=\"#000000\" stroke-width=\"3\"");
  for (double t : {0.0, kScaleBarMm / 2, kScaleBarMm}) {
    c.line({left + t, y - 7}, {left + t, y + 7}, "stroke=\"#000000\" stroke-width=\"2\"");
  }
  c.text({left + kScaleBarMm / 2, y + 26}, std::to_string(static_cast<int>(kScaleBarMm)) + " mm",
         "font-size=\"15\" text-anchor=\"middle\"");
  c.out += "</g>\n</g>\n";
  return y + 40;
}

}  // namespace

Picture takePicture(const World &world) {
  Picture p;
  p.arena = world.arena();
  p.nowUs = world.nowUs();
  p.robots.reserve(world.robots().size());
  for (const SimRobot &r : world.robots()) {
    p.robots.push_back({r.address(), r.startPose(), r.pose(), r.command(), r.asleep(), r.path()});
  }
  return p;
}

std::string renderSvg(const Picture &p) {
  const Arena &a = p.arena;
  Canvas c{a.height, {}};
  const double legendLeft = a.width + 2 * kBorderMm + kLegendGapMm;
  std::string body;
  std::swap(body, c.out);
  drawArena(c, a);
  drawRobots(c, p.robots);
  const double legendHeight = drawLegend(c, legendLeft, p);
  std::swap(body, c.out);

  const double w = legendLeft + kLegendWidthMm;
  const double h = std::max(a.height + 2 * kBorderMm, legendHeight);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" + num(h) +
         "\" viewBox=\"0 0 " + num(w) + " " + num(h) + "\">\n";
  out += "<title>quibolink simulator: " + robotCount(p) + " after " +
         num(static_cast<double>(p.nowUs) / 1e6) + " s</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += body;
  out += "</svg>\n";
  return out;
}

bool writeFileAtomically(const std::string &path, const std::string &text, std::string &error) {
  if (!isRegularFileOrMissing(path, error)) return false;
  // A name of this process's own beside the file, so that the rename stays
  // on one file system; an old one left by a killed run is stepped over.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temporary = path + "." + std::to_string(processId()) + "-" + std::to_string(serial++) + ".tmp";
    bool exists = false;
    fd = createNewFile(temporary, exists, error);
    if (fd < 0 && !exists) return false;
  }
  if (fd < 0) return false;
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      written = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0 && written) {
    error = std::strerror(errno);
    written = false;
  }
  if (!written || !renameOver(temporary, path, error)) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
