// The exchanges on their way to a recording's file: a bounded ring that the
// communication thread fills, one entry per exchange (a copy and a store,
// nothing that waits), and the recording's writer thread empties.
//
// Who writes: one producer at a time, the communication thread (or the
// link's start, before that thread runs), writes the entries at the head and
// the head itself, and counts the packets it had to drop; one consumer at a
// time, the recording's writer (or the recording's start, before the writer
// runs), reads the entries at the tail and moves the tail. Each index is
// stored by its one writer with release and loaded by the other side with
// acquire, so that an entry is read only whole and written only once read.
#pragma once

#include <atomic>
#include <cstdint>

#include "packets.h"

enum class RecordedKind : uint8_t {
  kExchange,   // both packets of one exchange
  kLinkStart,  // the link starts: its robots in use are the ones now
};

struct RecordedExchange {
  RecordedKind kind;
  int32_t receiveResult;  // usb_receive()'s: 0, or a negative code
  uint64_t submittedUs;   // monotonic: the command packet handed to the system
  uint64_t completedUs;   // monotonic: the receive ended (the link-start time)
  uint8_t command[kPacketBytes];
  uint8_t reply[kPacketBytes];
};

// About 8 s of exchanges at 250 a second.
inline constexpr uint32_t kRingEntries = 2048;
// The entries in use, at most kRingEntries: a weak definition here, which a
// test program may replace with a smaller ring.
uint32_t recordingRingEntries();

// Packets dropped for a full ring since the library was loaded (two per
// exchange); the producer's, any thread reads.
extern std::atomic<uint64_t> recordingPacketsDropped;

// Producer: the entry to fill in place, or null when the ring is full (its
// packets, as many as given, counted as dropped); commitRecorded() then
// hands the filled entry to the consumer.
RecordedExchange *claimRecorded(uint32_t packets);
void commitRecorded();

// Consumer: the oldest entry not yet taken, or null; releaseRecorded() lets
// the producer use its place again.
const RecordedExchange *peekRecorded();
void releaseRecorded();
// Consumer, before a recording begins: what an earlier one left is dropped
// unseen.
void discardRecorded();
// Entries pushed so far and entries released so far (for a wait until the
// writer has caught up).
uint64_t recordedPushed();
uint64_t recordedReleased();
