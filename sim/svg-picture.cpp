// Drawing the arena and the robots as SVG. The picture's y axis points down,
// the arena's up: every y is flipped on the way out.
#include "svg-picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file-open.h"
#include "sim-constants.h"

namespace sim {

namespace {

constexpr double kBorderMm = 40;  // room around the table for walls and labels
constexpr const char *kPathColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                        "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

struct Canvas {
  double height;
  std::string out;

  std::string x(double v) const { return num(v + kBorderMm); }
  std::string y(double v) const { return num(height - v + kBorderMm); }
  std::string point(Vec2 p) const { return x(p.x) + "," + y(p.y); }

  void line(Vec2 a, Vec2 b, const char *colour, double width) {
    out += "<line x1=\"" + x(a.x) + "\" y1=\"" + y(a.y) + "\" x2=\"" + x(b.x) + "\" y2=\"" +
           y(b.y) + "\" stroke=\"" + colour + "\" stroke-width=\"" + num(width) +
           "\" stroke-linecap=\"round\"/>\n";
  }
};

// The LED's colour from its levels 0..100 (larger bytes count as full); an
// LED that is off shows as a pale body.
std::string ledColour(const Command &c) {
  if (c.red == 0 && c.green == 0 && c.blue == 0) return "#f4f4f4";
  auto level = [](uint8_t v) { return (std::min<int>(v, 100) * 255 + 50) / 100; };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", level(c.red), level(c.green), level(c.blue));
  return buf;
}

void drawRobot(Canvas &c, const SimRobot &r, const char *colour) {
  const Pose &p = r.pose();
  const Vec2 start = r.startPose().position;
  c.out += "<circle cx=\"" + c.x(start.x) + "\" cy=\"" + c.y(start.y) +
           "\" r=\"6\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
  if (r.path().size() > 1) {
    c.out += "<polyline fill=\"none\" stroke=\"";
    c.out += colour;
    c.out += "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"";
    for (const Vec2 &v : r.path()) c.out += c.point(v) + " ";
    c.out += c.point(p.position) + "\"/>\n";
  }
  c.out += "<circle cx=\"" + c.x(p.position.x) + "\" cy=\"" + c.y(p.position.y) + "\" r=\"" +
           num(kRobotRadiusMm) + "\" fill=\"" + ledColour(r.command()) + "\" stroke=\"" + colour +
           "\" stroke-width=\"3\"" + (r.asleep() ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
  // Small LEDs: eight dots around the rim, lit ones yellow.
  for (int n = 0; n < 8; ++n) {
    const Vec2 at = p.position + (kRobotRadiusMm - 6) * unitAt(p.heading + n * kPi / 4);
    const bool lit = (r.command().smallLeds >> n) & 1;
    c.out += "<circle cx=\"" + c.x(at.x) + "\" cy=\"" + c.y(at.y) + "\" r=\"3\" fill=\"" +
             (lit ? "#ffd700" : "#bbbbbb") + "\"/>\n";
  }
  c.line(p.position, p.position + kRobotRadiusMm * unitAt(p.heading), "#222222", 3);
  c.out += "<text x=\"" + c.x(p.position.x) + "\" y=\"" + c.y(p.position.y + kRobotRadiusMm + 6) +
           "\" font-family=\"sans-serif\" font-size=\"16\" text-anchor=\"middle\" fill=\"" +
           colour + "\">" + std::to_string(r.address()) + "</text>\n";
}

}  // namespace

std::string renderSvg(const World &world) {
  const Arena &a = world.arena();
  Canvas c{a.height, {}};
  const double w = a.width + 2 * kBorderMm, h = a.height + 2 * kBorderMm;
  c.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  c.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" viewBox=\"0 0 " + num(w) + " " + num(h) + "\">\n";
  c.out += "<title>quibolink simulator: " + std::to_string(world.robots().size()) +
           " robots after " + num(static_cast<double>(world.nowUs()) / 1e6) + " s</title>\n";
  c.out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  c.out += "<rect x=\"" + c.x(0) + "\" y=\"" + c.y(a.height) + "\" width=\"" + num(a.width) +
           "\" height=\"" + num(a.height) + "\" fill=\"#f3ead8\" stroke=\"#a08c6c\" " +
           "stroke-dasharray=\"8 6\"/>\n";
  for (const DarkLine &l : a.lines) c.line(l.segment.a, l.segment.b, "#333333", l.width);
  for (const DarkRing &r : a.rings) {
    c.out += "<circle cx=\"" + c.x(r.centre.x) + "\" cy=\"" + c.y(r.centre.y) + "\" r=\"" +
             num(r.radius) + "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"" + num(r.width) +
             "\"/>\n";
  }
  for (const Segment &s : a.walls()) c.line(s.a, s.b, "#5a4632", 8);
  const auto &robots = world.robots();
  for (size_t i = 0; i < robots.size(); ++i) {
    drawRobot(c, robots[i], kPathColours[i % std::size(kPathColours)]);
  }
  c.out += "</svg>\n";
  return c.out;
}

bool writeTextFile(const std::string &path, const std::string &text, std::string &error) {
  // Not truncated at the open: only a regular file may be replaced.
  const int fd = openToReplace(path, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    error = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sim
