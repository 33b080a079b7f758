// The clocks of other programs on the bus, as a reader sees them: each
// sample carries its writer's wall clock (the source time), which may be off
// by any amount on another machine. A clock within kTrustedSkewNs of the
// reader's is taken at its word (NTP keeps a lab's clocks far closer, and a
// sample that a stall or a partition held back must look as old as it is);
// one further off is a clock that is wrong, and from the samples a reader
// takes in time it learns by how much, so that it can tell when a sample was
// written, or a report decoded, on its own clock.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <map>

namespace bus {

class SourceClocks {
 public:
  // A sample of writer with source time sourceNs, taken at the reader's wall
  // time takenNs. timely: the reader took it at once (it was not stopped or
  // busy since it last looked), so that only the network's delay lies
  // between writing and taking; only those teach the writer's offset.
  void observe(dds_instance_handle_t writer, int64_t sourceNs, int64_t takenNs, bool timely);
  // The writer's time sourceNs on the reader's wall clock: as it is, unless
  // the writer's clock is known to be off by more than kTrustedSkewNs; a
  // writer whose offset is not known yet and whose source time is that far
  // from takenNs counts as written when it was taken.
  int64_t onReaderClock(dds_instance_handle_t writer, int64_t sourceNs, int64_t takenNs) const;
  void forget(dds_instance_handle_t writer) { writers_.erase(writer); }

  static constexpr int64_t kTrustedSkewNs = int64_t{30} * 1000 * 1000 * 1000;
  // The offset is the least (taken - source) of a window and the one before
  // it: the network's delays only ever add to it, and a clock that was set
  // is followed within two windows.
  static constexpr int64_t kWindowNs = int64_t{30} * 1000 * 1000 * 1000;

 private:
  struct Offset {
    int64_t windowStartNs = 0;
    int64_t current = INT64_MAX;   // least of this window
    int64_t previous = INT64_MAX;  // least of the window before
  };
  std::map<dds_instance_handle_t, Offset> writers_;
};

}  // namespace bus
