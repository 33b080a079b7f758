// The library's own lines, every one of them, and the rule that keeps them
// few: a line that repeats is printed the first time, then at most once a
// second with the number of repeats, and never more than a few lines a
// second in all. No allocation and no lock of the library's own; any thread.
// Each line goes to the program's handler (setLinkMessageHandler), or is
// printed: the communication thread's lines by the library's line thread
// (line-handoff.h), so that the communication thread never runs the
// program's code; any other thread's on that thread. So report nothing while
// holding a lock that a function a handler may call takes (the start and
// stop's own lock aside: a handler may not start or stop the link).
#pragma once

#include <cstdint>

enum class Message : uint8_t {
  LibusbInit,        // "libusb_init error %d"
  NoDevice,          // "Could not find/open device"
  ClaimFailed,       // "usb_claim_interface error %d"
  WriteFailed,       // "bulk write error %d"
  ShortWrite,        // "short write (%d)"
  ReadFailed,        // "bulk read error %d"
  ShortRead,         // "short read (%d)"
  SendFailed,        // "send error!", on standard output
  ReceiveFailed,     // "receive error!", on standard output
  ThreadFailed,      // "Error creating thread"
  SimulatorProblem,  // "quibo-sim: %s"
  PriorityRefused,   // "real-time priority %d not allowed: the link thread keeps its priority"
  RecordingProblem,  // "link recording: %s"
  RecordingDropped   // "link recording: %d packets dropped: the writer fell behind"
};

// Prints the message with its number (if its text has one), or counts it as a
// repeat. Transfer failures that come while the link stops are not printed:
// the stop cancels them.
void report(Message message, int value = 0);
// The same for a message whose text carries a detail string.
void reportDetail(Message message, const char *detail);

// The link's stop, once its thread has ended: every line still held back by
// the limit comes now instead of being lost (the repeats of each numbered
// line, and the presence lines of presence.h), whatever the limit says.
void flushHeldLines();

// As if nothing had been printed yet: a child of fork() tells nothing that
// its parent's link held back, and a test sees each first line whatever ran
// before it in the process. With the link down.
void forgetMessages();
