// The base station's presence as the lines tell it: each absence once, a
// loss and its return that the limit held back together, and the failed
// exchanges that ended when one worked again.
#include "presence.h"

#include <cstdio>

#include "clock.h"
#include "line-output.h"
#include "messages.h"

namespace {

// Communication thread only (one at a time: the next link's thread starts
// after the last one was joined).
uint64_t failedSinceBackLine = 0;
uint64_t backLineUs = kNever;
bool lastExchangeGood = false;

// The base station's coming and going, as told so far. Written by the start
// before the thread runs, then by the thread only (and the stop once it has
// ended). Every absence is told once: a "gone" line, then a "back" line;
// those that the limit holds back are told together when the next line is
// due (at the latest at the stop), the repeats of a burst counted.
bool foundUntold = false;     // came after a start without it: "base station found" to tell
bool goneToldOpen = false;    // away now, and its "gone" was told
bool backUntold = false;      // an absence whose "gone" was told has ended
uint64_t absencesUntold = 0;  // absences that began with no "gone" told for them
uint64_t awayUntoldUs = 0;    // how long those that ended lasted, in all
uint64_t lostAtUs = 0;        // when the base station went away, the last time
bool awayNow = false;
bool waitingAtStart = false;  // not held since the start
uint64_t presenceLineUs = kNever;

void tellBackLine(uint64_t now) {
  char line[80];
  std::snprintf(line, sizeof line, "base station back after %llu failed exchange%s",
                static_cast<unsigned long long>(failedSinceBackLine),
                failedSinceBackLine == 1 ? "" : "s");
  deliverLine(false, line, 0);
  failedSinceBackLine = 0;
  backLineUs = now;
}

// Everything untold about the base station's presence, in the order it
// happened.
void tellPresenceLines(uint64_t now) {
  if (foundUntold) deliverLine(false, "base station found", 0);
  if (backUntold) deliverLine(false, "base station back", 0);
  if (absencesUntold > 0) {
    deliverLine(false, "base station gone", absencesUntold > 1 ? absencesUntold : 0);
    if (!awayNow) {
      // Told together with its loss: the time away says what the two lines
      // no longer show.
      char line[80];
      std::snprintf(line, sizeof line, "base station back (away %llu ms%s)",
                    static_cast<unsigned long long>((awayUntoldUs + 500) / 1000),
                    absencesUntold > 1 ? " in all" : "");
      deliverLine(false, line, 0);
    }
  }
  goneToldOpen = awayNow && (goneToldOpen || absencesUntold > 0);
  foundUntold = backUntold = false;
  absencesUntold = awayUntoldUs = 0;
  presenceLineUs = now;
}

bool presenceUntold() { return foundUntold || backUntold || absencesUntold > 0; }

}  // namespace

void noteExchange(bool good) {
  lastExchangeGood = good;
  if (!good) {
    ++failedSinceBackLine;
    return;
  }
  if (failedSinceBackLine == 0) return;
  const uint64_t now = monotonicMicros();
  if (backLineUs != kNever && now - backLineUs < kRepeatUs) return;  // a later good one tells
  if (!takeLine(now)) return;
  tellBackLine(now);
}

void startPresence(Presence atStart) {
  waitingAtStart = atStart == Presence::Waiting;
  foundUntold = goneToldOpen = backUntold = awayNow = false;
  absencesUntold = awayUntoldUs = 0;
  failedSinceBackLine = 0;
  lastExchangeGood = false;
}

void tellPresence(Presence now) {
  const uint64_t at = monotonicMicros();
  if (now == Presence::Gone && !awayNow) {
    awayNow = true;
    lostAtUs = at;
    ++absencesUntold;
    // The loss tells of the failed exchanges that led to it.
    failedSinceBackLine = 0;
  } else if (now == Presence::Held && waitingAtStart) {
    waitingAtStart = false;
    foundUntold = true;
  } else if (now == Presence::Held && awayNow) {
    awayNow = false;
    if (goneToldOpen) {
      goneToldOpen = false;
      backUntold = true;
    } else {
      awayUntoldUs += at - lostAtUs;
    }
  }
  flushPresence();
}

void flushPresence() {
  if (!presenceUntold()) return;
  const uint64_t now = monotonicMicros();
  if (presenceLineUs != kNever && now - presenceLineUs < kRepeatUs) return;
  if (!takeLine(now)) return;
  tellPresenceLines(now);
}

void tellPresenceAtStop(uint64_t now) {
  // The base station came back after failed exchanges, and no line said so yet.
  if (failedSinceBackLine > 0 && lastExchangeGood) tellBackLine(now);
  if (presenceUntold()) tellPresenceLines(now);
}

void forgetPresence() {
  failedSinceBackLine = 0;
  backLineUs = kNever;
  lastExchangeGood = false;
  startPresence(Presence::Held);
  presenceLineUs = kNever;
}
