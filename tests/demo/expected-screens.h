// The status and help screens as the user must see them, typed out line by
// line with their own line ends.
#pragma once
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

#include "curses-stand-in.h"

namespace demotest {

// The help screen from its fixture (help-screen.txt, which the Python checks
// read too): each of its rows ended by the screen's "\n\r".
inline const std::string &helpScreen() {
  static const std::string screen = [] {
    std::ifstream in(DEMO_HELP_SCREEN_FILE);
    if (!in) throw std::runtime_error("cannot read " DEMO_HELP_SCREEN_FILE);
    std::string text, row;
    bool inComments = true;
    while (std::getline(in, row)) {
      inComments = inComments && row.rfind('#', 0) == 0;
      if (!inComments) text += row + "\n\r";
    }
    return text;
  }();
  return screen;
}

// Everything 0, addresses 0 too: the screen before the first reading.
inline const std::string allZeroStatusScreen =
    "************************\n\r"
    "*** RECEPTION ROBOT0 ***\t\tPress h for help\n\r"
    "************************\n\r"
    "PROXIMITY\r\n"
    "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
    "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r"
    "GROUND\r\n"
    "ground0\t ground1\t ground2\t ground3\r\n"
    "   0\t    0\t\t    0\t\t    0\t\n\r"
    "************************\n\r"
    "*** RECEPTION ROBOT1 ***\n\r"
    "************************\n\r"
    "PROXIMITY\r\n"
    "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
    "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r"
    "GROUND\r\n"
    "ground0\t ground1\t ground2\t ground3\r\n"
    "   0\t    0\t\t    0\t\t    0\t\n\r"
    "************************\n\r"
    "*** RECEPTION ROBOT2 ***\n\r"
    "************************\n\r"
    "PROXIMITY\r\n"
    "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
    "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r"
    "GROUND\r\n"
    "ground0\t ground1\t ground2\t ground3\r\n"
    "   0\t    0\t\t    0\t\t    0\t\n\r"
    "************************\n\r"
    "*** RECEPTION ROBOT3 ***\n\r"
    "************************\n\r"
    "PROXIMITY\r\n"
    "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
    "   0\t    0\t    0\t    0\t    0\t    0\t    0\t    0\t\n\r"
    "GROUND\r\n"
    "ground0\t ground1\t ground2\t ground3\r\n"
    "   0\t    0\t\t    0\t\t    0\t\n\r"
    "****************************\n\r"
    "*** TRANSFER robot <- pc ***\n\r"
    "****************************\n\r"
    "CURRENT ROBOT: id=0, addr=0\n\r"
    "SPEED\r\n"
    "speed to send:  +0\t\r\n"
    "left:  +0\t right:  +0\t\n\r"
    "RGB LEDS: r:   0\t g:   0\t b:   0\t\n\r";

// The fixed parts of a status screen around a case's value lines: the value
// lines are typed out per case.
struct StatusValues {
  std::string proximity[4];  // line 6 of each robot block
  std::string ground[4];     // line 9 of each robot block
  std::string command[4];    // lines 4, 6, 7 and 8 of the command block
};

// The robots' blocks are those of robots, bit r for robot r: all four unless
// a small terminal leaves some out.
inline std::string statusScreen(const StatusValues &v, unsigned robots = 0xF) {
  static const char *const heading[4] = {
      "*** RECEPTION ROBOT0 ***\t\tPress h for help\n\r", "*** RECEPTION ROBOT1 ***\n\r",
      "*** RECEPTION ROBOT2 ***\n\r", "*** RECEPTION ROBOT3 ***\n\r"};
  std::string s;
  for (int r = 0; r < 4; ++r) {
    if ((robots & (1u << r)) == 0) continue;
    s += "************************\n\r";
    s += heading[r];
    s += "************************\n\r";
    s += "PROXIMITY\r\n";
    s += "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n";
    s += v.proximity[r];
    s += "GROUND\r\n";
    s += "ground0\t ground1\t ground2\t ground3\r\n";
    s += v.ground[r];
  }
  s += "****************************\n\r";
  s += "*** TRANSFER robot <- pc ***\n\r";
  s += "****************************\n\r";
  s += v.command[0];
  s += "SPEED\r\n";
  s += v.command[1];
  s += v.command[2];
  s += v.command[3];
  return s;
}

// The curses build's status line below the screen with the stand-in
// library's link (running, quality 87.5) and no message from it.
inline std::string runningLinkLine(int robot) {
  return "LINK: running | robot " + std::to_string(robot) + " quality 87.5%";
}

// A screen as the curses build places it: from the top-left corner, each line
// (an empty one too) cleared to its end before anything is written on it, and
// after the last line the rest of the screen cleared. The lines are the text
// cut after each of its line ends, "\n\r" or "\r\n"; the last may have none.
inline std::string placedOnCurses(const std::string &screen) {
  std::string placed = homeMarker;
  size_t start = 0;
  while (start < screen.size()) {
    const size_t a = screen.find("\n\r", start), b = screen.find("\r\n", start);
    const size_t end = std::min(a, b) == std::string::npos ? screen.size() : std::min(a, b) + 2;
    placed += clearLineMarker + screen.substr(start, end - start);
    start = end;
  }
  const bool endsLine = screen.size() >= 2 && (screen.substr(screen.size() - 2) == "\n\r" ||
                                               screen.substr(screen.size() - 2) == "\r\n");
  return placed + (endsLine || screen.empty() ? clearLineMarker : "") + clearRestMarker;
}

// The text alone, every marker of the terminal's capabilities taken out.
inline std::string withoutMarkers(std::string text) {
  for (const char *marker : {homeMarker, clearLineMarker, clearRestMarker}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.erase(at, std::string(marker).size());
    }
  }
  return text;
}

}  // namespace demotest
