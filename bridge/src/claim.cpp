// The rules by which stations share out the robots they claim.
#include "claim.h"

#include <algorithm>

namespace bridge {

namespace {

// Settles which of two stations goes before the other and applies that order in two places:
// conflictWith uses it to decide whether a station must not start, contestsOf to decide who keeps
// a robot that serving stations share. Both go through goesBefore, which turns the reason found
// here into a direction. The reason is the same whichever station is passed first.
KeptFor reasonBetween(const StationClaim &a, const StationClaim &b) {
  if (a.linkRuns != b.linkRuns) return KeptFor::kLinkRuns;
  const int64_t apart = a.startUs - b.startUs;
  if (apart < -kSameStartUs || apart > kSameStartUs) return KeptFor::kStartedFirst;
  return KeptFor::kGuid;
}

}  // namespace

bool goesBefore(const StationClaim &a, const StationClaim &b, bool *byStart) {
  const KeptFor why = reasonBetween(a, b);
  if (byStart) *byStart = why == KeptFor::kStartedFirst;
  switch (why) {
    case KeptFor::kLinkRuns:
      return a.linkRuns;
    case KeptFor::kStartedFirst:
      return a.startUs < b.startUs;
    case KeptFor::kGuid:
      break;
  }
  return a.guid < b.guid;
}

std::string conflictWith(const StationClaim &self, const StationClaim &other) {
  const std::string where = "station " + other.name + " on host " + other.host;
  if (other.name == self.name)
    return "the station name " + self.name + " is already used by " + where;
  // The lists need not be sorted; the robot named is the first in self's order that other also
  // has.
  const auto shared = std::find_first_of(self.robots.begin(), self.robots.end(),
                                         other.robots.begin(), other.robots.end());
  if (shared == self.robots.end()) return "";
  const std::string robot = "robot " + std::to_string(*shared);
  if (other.serving) return robot + " is already served by " + where;
  // Both are checking: their links have not started, only the start counts.
  StationClaim a = other;
  StationClaim b = self;
  // With the link out of the comparison, a start 3 s earlier wins as started first, while starts 1
  // s apart fall within kSameStartUs and go by GUID.
  a.linkRuns = b.linkRuns = false;
  bool byStart = false;
  if (!goesBefore(a, b, &byStart)) return "";
  return robot + " is also claimed by " + where +
         (byStart ? ", which started first" : ", which started at the same time");
}

// others must leave self out: a serving self would match its own robots and appear as a contest
// with itself.
std::vector<Contest> contestsOf(const StationClaim &self, const std::vector<StationClaim> &others) {
  std::vector<Contest> contests;
  for (int address : self.robots) {
    const StationClaim *first = nullptr;
    for (const StationClaim &other : others) {
      if (!other.serving ||
          std::find(other.robots.begin(), other.robots.end(), address) == other.robots.end()) {
        continue;
      }
      if (!first || goesBefore(other, *first)) first = &other;
    }
    if (!first) continue;
    const bool yields = goesBefore(*first, self);
    contests.push_back({address, first->name, first->host, yields,
                        yields ? reasonBetween(*first, self) : reasonBetween(self, *first)});
  }
  return contests;
}

}  // namespace bridge
