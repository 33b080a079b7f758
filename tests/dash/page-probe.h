// A probe of quibodash's page for its tests and figures, put into the page
// through HeadlessBrowser::addScriptOnLoad (the shipped page has no hook for
// it). In the page, window.pageProbe then holds:
//   messages, bytes    what came over the page's WebSockets;
//   latencies          for each robot's report that an update brought, the
//                      milliseconds from the report (its "at") to the next
//                      frame on the screen, the last 20000;
//   plots              every uPlot chart the page made (p.data, p.root);
//   alarmTexts         every text an alarm line has shown, once each;
//   alarmLinesRemoved  the lines taken out of the alarm list, by the robot's
//                      address or the station's name, each time;
//   errors             what the page's scripts threw and did not catch.
#pragma once

namespace dashtest {

extern const char *const kPageProbe;

}  // namespace dashtest
