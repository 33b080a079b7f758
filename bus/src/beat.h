// A beat on the wall clock: programs that each do something every period at
// the same phase of their own wall clocks keep step without a word to each
// other, as far as NTP keeps their clocks together (and drift apart harmlessly
// where it does not). Each bridge writes its FleetSummary on the beat of
// QUIBOBUS_SUMMARY_PERIOD_MS, and quibodash reads them a little after it, so
// that a summary does not wait most of a period for the dashboard's turn.
#pragma once

#include <cstdint>

namespace bus {

// Nanoseconds from wallNs until the wall clock next reads phaseNs past a
// multiple of periodNs, at least atLeastNs from now: one beat skipped
// rather than two close together after a late turn.
inline int64_t nsUntilBeat(int64_t wallNs, int64_t periodNs, int64_t phaseNs, int64_t atLeastNs) {
  int64_t into = (wallNs - phaseNs) % periodNs;
  if (into < 0) into += periodNs;
  int64_t wait = periodNs - into;  // in (0, periodNs]
  while (wait < atLeastNs) wait += periodNs;
  return wait;
}

}  // namespace bus
