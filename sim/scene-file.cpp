// Reading scene files, line by line, refusing anything unexpected.
#include "scene-file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file-open.h"
#include "parse-text.h"
#include "sim-constants.h"

namespace sim {

namespace {

// Turns scene text into a Scene and stops at the first error. loadSceneFile reads the file within
// a size limit and hands the text to parseScene, which feeds it line by line to one LineParser;
// that picks a method by the first word, and the method checks its words and stores the result in
// the scene. The table must come first because points are checked against its size. Start poses
// are checked against walls and each other only at the end, when the walls are known.
constexpr double kMinTableMm = 100, kMaxTableMm = 10000;

// Works directly on the caller's scene and error, so both must outlive it, and directives read
// before a failing line stay in the scene.
struct LineParser {
  Scene &scene;
  std::string &error;
  bool haveTable = false;

  // Returns false so that a check can record its message and leave in one statement.
  bool fail(const std::string &what) {
    error = what;
    return false;
  }

  std::optional<double> coord(std::string_view w, double hi) { return parseNumber(w, 0, hi); }

  // Needs the table's size to be set already. The edges count as on the table: with a table of
  // 1000 by 500, "1000 500" passes and "1000.5 0" fails. p changes only when both numbers are
  // good.
  bool point(std::string_view wx, std::string_view wy, Vec2 &p) {
    const auto x = coord(wx, scene.arena.width), y = coord(wy, scene.arena.height);
    if (!x || !y) return fail("a point must lie on the table (0..width, 0..height)");
    p = {*x, *y};
    return true;
  }

  // at is the index of the optional width word; a line that ends before it gets the default.
  bool lineWidth(const std::vector<std::string_view> &w, size_t at, double &width) {
    width = kDefaultLineWidthMm;
    if (w.size() <= at) return true;
    const auto v = parseNumber(w[at], 1, 200);
    if (!v) return fail("a line width must be 1..200 mm");
    width = *v;
    return true;
  }

  bool table(const std::vector<std::string_view> &w) {
    // A second size could leave points already accepted outside the table.
    if (haveTable) return fail("'table' may be given only once");
    if (w.size() != 3) return fail("expected: table WIDTH HEIGHT");
    const auto width = parseNumber(w[1], kMinTableMm, kMaxTableMm);
    const auto height = parseNumber(w[2], kMinTableMm, kMaxTableMm);
    if (!width || !height) return fail("table sides must be 100..10000 mm");
    scene.arena.width = *width;
    scene.arena.height = *height;
    haveTable = true;
    return true;
  }

  bool walls(const std::vector<std::string_view> &w) {
    if (w.size() < 2) return fail("expected: walls SIDE... (left bottom right top) or walls none");
    // Cleared first, so a later 'walls' line replaces an earlier one instead of adding to it.
    for (bool &s : scene.arena.sideWall) s = false;
    // "none" counts only when alone; "walls none left" fails below as an unknown side.
    if (w.size() == 2 && w[1] == "none") return true;
    // A name's position here is its index in sideWall, so this order must agree with the arena's
    // order of sides.
    static constexpr std::string_view kNames[kSides] = {"left", "bottom", "right", "top"};
    for (size_t i = 1; i < w.size(); ++i) {
      bool known = false;
      for (int s = 0; s < kSides; ++s) {
        if (w[i] == kNames[s]) {
          scene.arena.sideWall[s] = true;
          known = true;
        }
      }
      if (!known) return fail("unknown side '" + std::string(w[i]) + "'");
    }
    return true;
  }

  bool wall(const std::vector<std::string_view> &w) {
    if (w.size() != 5) return fail("expected: wall X1 Y1 X2 Y2");
    if (scene.arena.extraWalls.size() >= kMaxSceneWalls) return fail("too many walls");
    Segment s;
    if (!point(w[1], w[2], s.a) || !point(w[3], w[4], s.b)) return false;
    scene.arena.extraWalls.push_back(s);
    return true;
  }

  // Lines and rings share one limit, so both directives ask here before they add a shape.
  bool darkShapesFull() const {
    return scene.arena.lines.size() + scene.arena.rings.size() >= kMaxSceneDarkShapes;
  }

  bool line(const std::vector<std::string_view> &w) {
    if (w.size() != 5 && w.size() != 6) return fail("expected: line X1 Y1 X2 Y2 [WIDTH]");
    if (darkShapesFull()) return fail("too many lines and rings");
    DarkLine l;
    if (!point(w[1], w[2], l.segment.a) || !point(w[3], w[4], l.segment.b)) return false;
    if (!lineWidth(w, 5, l.width)) return false;
    scene.arena.lines.push_back(l);
    return true;
  }

  bool ring(const std::vector<std::string_view> &w) {
    if (w.size() != 4 && w.size() != 5) return fail("expected: ring X Y RADIUS [WIDTH]");
    if (darkShapesFull()) return fail("too many lines and rings");
    DarkRing r;
    if (!point(w[1], w[2], r.centre)) return false;
    const auto radius = parseNumber(w[3], 1, kMaxTableMm);
    if (!radius) return fail("a ring radius must be 1..10000 mm");
    r.radius = *radius;
    if (!lineWidth(w, 4, r.width)) return false;
    scene.arena.rings.push_back(r);
    return true;
  }

  bool robot(const std::vector<std::string_view> &w) {
    if (w.size() != 5 && w.size() != 6)
      return fail("expected: robot ADDRESS X Y HEADING [SELECTOR]");
    if (scene.robots.size() >= static_cast<size_t>(kMaxSimRobots)) return fail("too many robots");
    StartPose p;
    const auto address = parseAddress(w[1]);
    if (!address) return fail("a robot address must be 0..65535 (or 0x0..0xFFFF)");
    p.address = *address;
    for (const StartPose &other : scene.robots) {
      // Compares the parsed numbers, so "16" and "0x10" count as the same robot.
      if (other.address == p.address) return fail("robot " + std::string(w[1]) + " is given twice");
    }
    Vec2 at;
    // Only the centre is checked here; walls and other robots may still follow in the file and are
    // left to checkStartPoses.
    if (!point(w[2], w[3], at)) return false;
    p.x = at.x;
    p.y = at.y;
    const auto heading = parseNumber(w[4], -360, 360);
    if (!heading) return fail("a heading must be -360..360 degrees");
    p.headingDeg = *heading;
    // Without the sixth word the selector keeps the default of StartPose.
    if (w.size() == 6) {
      const auto sel = parseWhole(w[5], 255);
      if (!sel) return fail("a selector position must be 0..255");
      p.selector = static_cast<uint8_t>(*sel);
    }
    scene.robots.push_back(p);
    return true;
  }

  bool join(const std::vector<std::string_view> &w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail("expected: join on|off");
    scene.join = w[1] == "on";
    return true;
  }

  bool parse(std::string_view text) {
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string_view directive = text.substr(0, text.find('#'));
    const std::vector<std::string_view> w = words(trim(directive));
    // Blank and comment-only lines pass, even ahead of 'table'.
    if (w.empty()) return true;
    if (!haveTable && w[0] != "table")
      return fail("the first directive must be 'table WIDTH HEIGHT'");
    if (w[0] == "table") return table(w);
    if (w[0] == "walls") return walls(w);
    if (w[0] == "wall") return wall(w);
    if (w[0] == "line") return line(w);
    if (w[0] == "ring") return ring(w);
    if (w[0] == "robot") return robot(w);
    if (w[0] == "join") return join(w);
    // Cut to 32 characters to keep the message short.
    return fail("unknown directive '" + std::string(w[0]).substr(0, 32) + "'");
  }
};

}  // namespace

bool parseScene(std::string_view text, Scene &scene, std::string &error) {
  if (text.size() > kMaxSceneBytes) {
    error = "longer than " + std::to_string(kMaxSceneBytes) + " bytes";
    return false;
  }
  // From here on the old scene is gone, even if parsing then fails; text over the size limit
  // leaves it as it was.
  scene = Scene{};
  LineParser parser{scene, error};
  int number = 0;
  while (!text.empty() || number == 0) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline; then everything left is consumed and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    std::string why;
    // Length and zero bytes are tested before the parser sees the line.
    if (line.size() > kMaxSceneLineBytes) {
      why = "longer than " + std::to_string(kMaxSceneLineBytes) + " characters";
    } else if (line.find('\0') != std::string_view::npos) {
      why = "not a text file";
    } else if (parser.parse(line)) {
      continue;
    } else {
      why = error;
    }
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  if (!parser.haveTable) {
    error = "no 'table WIDTH HEIGHT' line";
    return false;
  }
  // Runs after the last line, since a wall may be listed below the robot it touches.
  return checkStartPoses(scene.arena, scene.robots, error);
}

bool loadSceneFile(const std::string &path, Scene &scene, std::string &error) {
  const int fd = openToRead(path, error);
  if (fd < 0) return false;
  std::string text;
  struct stat st {};
  // The kind of file is checked on the open descriptor, before any read, so the answer holds for
  // the very file that is read.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ok = false;
  } else if (static_cast<uint64_t>(st.st_size) > kMaxSceneBytes) {
    error = "longer than " + std::to_string(kMaxSceneBytes) + " bytes";
    ok = false;
  } else {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal interrupted the read before it got data; try again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
      // Checked again while reading, because the file can grow after fstat gave its size.
      if (text.size() > kMaxSceneBytes) {
        error = "longer than " + std::to_string(kMaxSceneBytes) + " bytes";
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  // The text is parsed only after a complete read, so a failed read leaves scene unchanged.
  return ok && parseScene(text, scene, error);
}

// Stops at the first pose that fails, with its robot named in error; an empty list passes.
bool checkStartPoses(const Arena &arena, const std::vector<StartPose> &poses, std::string &error) {
  for (size_t i = 0; i < poses.size(); ++i) {
    const StartPose &p = poses[i];
    const Vec2 at{p.x, p.y};
    const std::string name = "robot " + std::to_string(p.address);
    if (!arena.onTable(at)) {
      error = name + " does not stand on the table";
      return false;
    }
    if (arena.blocks(at, kRobotRadiusMm)) {
      error = name + " stands in a wall or too near one";
      return false;
    }
    // Comparing with earlier poses only covers each pair once. Centres exactly one diameter apart
    // pass: the robots touch but do not overlap.
    for (size_t j = 0; j < i; ++j) {
      if (length(Vec2{poses[j].x, poses[j].y} - at) < kRobotDiameterMm) {
        error = name + " overlaps robot " + std::to_string(poses[j].address);
        return false;
      }
    }
  }
  return true;
}

}  // namespace sim
