// The status line's text. With no base station at all it says so in plain
// words and names the udev rule, the usual reason on Linux when one is in.
#include "status-line.h"

#include <quibolink.h>

#include <cstdio>

namespace quibodemo {
namespace {

std::string stateText(int state) {
  switch (state) {
    case QUIBO_LINK_DOWN:
      return "LINK: down";
    case QUIBO_LINK_WAITING:
      return "LINK: no base station: plug it in; if it is, install udev/70-quibolink.rules";
    case QUIBO_LINK_RUNNING:
      return "LINK: running";
    case QUIBO_LINK_PAUSED:
      return "LINK: paused";
    case QUIBO_LINK_LOST:
      return "LINK: lost, reconnecting";
    case QUIBO_LINK_BUSY:
      return "LINK: base station in use by another program, retrying";
    default:
      return "LINK: state " + std::to_string(state);
  }
}

std::string qualityText(uint32_t robot, double quality, bool noReportYet) {
  char text[48];
  if (quality < 0) {
    std::snprintf(text, sizeof text, "robot %u quality unknown", static_cast<unsigned>(robot));
  } else if (noReportYet) {
    std::snprintf(text, sizeof text, "robot %u no report yet", static_cast<unsigned>(robot));
  } else {
    std::snprintf(text, sizeof text, "robot %u quality %.1f%%", static_cast<unsigned>(robot),
                  quality);
  }
  return text;
}

std::string ageText(long long ms) {
  const long long s = ms < 0 ? 0 : ms / 1000;
  if (s < 100) return std::to_string(s) + " s";
  if (s < 100 * 60) return std::to_string(s / 60) + " min";
  return std::to_string(s / 3600) + " h";
}

}  // namespace

std::string statusLine(const LinkView &view, int columns) {
  std::string line = stateText(view.state);
  // Without a base station the quality is 0 by definition: the words above
  // say more.
  if (view.state != QUIBO_LINK_WAITING)
    line += " | " + qualityText(view.robot, view.quality, view.noReportYet);
  if (view.message != nullptr) {
    line += " | " + ageText(view.messageAgeMs) + " ago: " + view.message;
  }
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (line.size() > width) {
    line.resize(width);
    // A cut just after a separator leaves none dangling.
    while (!line.empty() && (line.back() == ' ' || line.back() == '|')) line.pop_back();
  }
  return line;
}

}  // namespace quibodemo
