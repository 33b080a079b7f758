// Recording the link's exchanges to a pcap file (setLinkRecording(),
// QUIBO_RECORD; docs/recording.md): what the link's start, stop and exchange
// call. While a recording is on, each exchange is copied into the ring of
// recording-ring.h; a writer thread of the recording's own writes the file.
//
// Who writes: the recording's start and end (setLinkRecording(), the link's
// start taking QUIBO_RECORD, the process's exit), one at a time, write
// recordingOn, as does the writer when a write fails; the communication
// thread reads it at each exchange.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> recordingOn;

// Communication thread, out of line: the exchange into the ring, its
// completion stamped now.
void copyExchangeToRing(const unsigned char *command, const unsigned char *reply, int receiveResult,
                        uint64_t submittedUs);

// Communication thread, at the end of each exchange, before its reply is
// decoded: both packets, when the command packet went to the system at
// submittedUs (0: it never did, and an exchange that reached no base station
// has no record). One relaxed load while no recording is on; only a
// recording reads the clock again.
inline void recordExchange(const unsigned char *command, const unsigned char *reply,
                           int receiveResult, uint64_t submittedUs) {
  if (recordingOn.load(std::memory_order_relaxed)) {
    copyExchangeToRing(command, reply, receiveResult, submittedUs);
  }
}

// The link's start, its robots stored and before its thread runs: at the
// process's first start QUIBO_RECORD begins a recording (unless one is on);
// a recording that is on notes the start and the robots in use.
void recordLinkStart();
// The link's stop, its thread ended: waits, 200 ms at most, until the
// writer has written every exchange so far, so that the file holds the run
// up to the stop. (A child of fork() has no recording: recordingAfterFork(),
// after-fork.h.)
void recordLinkStop();
