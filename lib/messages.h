// The library's own lines, every one of them, and the rule that keeps them
// few: a line that repeats is printed the first time, then at most once a
// second with the number of repeats, and never more than a few lines a
// second in all. No allocation and no lock of the library's own; any thread.
// Each line goes to the program's handler (setLinkMessageHandler) on the
// thread that reports it, or is printed: so report nothing while holding a
// lock that a function a handler may call takes (the start and stop's own
// lock aside: a handler may not start or stop the link).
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
  PriorityRefused    // "real-time priority %d not allowed: the link thread keeps its priority"
};

// Prints the message with its number (if its text has one), or counts it as a
// repeat. Transfer failures that come while the link stops are not printed:
// the stop cancels them.
void report(Message message, int value = 0);
// The same for a message whose text carries a detail string.
void reportDetail(Message message, const char *detail);

// Communication thread: how the last exchange went. After failed exchanges,
// the first one that works again prints "base station back after N failed
// exchanges" (at most once a second; N counts them since the last such line).
void noteExchange(bool good);

// Whether the link holds its base station, as the lines tell it: the start
// says what it found ("Could not find/open device" when nothing), the
// communication thread each loss and each return. Every absence is told
// once, by "base station gone" and then "base station back", at most one
// such telling a second: what the limit holds back is told together when the
// next is due, at the latest at the stop, a loss and its return told
// together with the time away ("base station back (away N ms)"), a burst of
// losses as one line with its repeats.
enum class Presence : uint8_t { Held, Waiting, Gone };
void startPresence(Presence atStart);  // the link's start, before its thread runs
void tellPresence(Presence now);       // communication thread
void flushPresence();                  // communication thread: a line held back, once due

// The link's stop, once its thread has ended: every line still held back by
// the limit comes now instead of being lost (the repeats of each numbered
// line, a due "base station back after N failed exchanges", the present
// base-station line), whatever the limit says.
void flushHeldLines();

// As if nothing had been printed yet, so that a test sees each first line
// whatever ran before it in the process. With the link down.
void forgetMessages();
