// The seam between the robot link and whatever carries its packets: the
// libusb base station (usb-comm.cpp), the simulator, or a test's stand-in.
#pragma once

#include <cstdint>

#include "quibolink.h"

// Contract for every implementation:
// - openCommunication() and closeCommunication() run on the caller's thread,
//   only inside the link's start and stop, never while the communication
//   thread runs. openCommunication() opens the base station that
//   selectedBaseStation() names (read there, once per start: the reconnects
//   open the same one) and says so when it cannot ("Could not find/open
//   device"); the link starts its thread all the same. A base station whose
//   interface cannot be claimed (another program holds it) is let go of, with
//   the claim error printed once ("usb_claim_interface error %d") until a
//   claim works again; usb_claim_refused() then tells.
// - usb_send(), usb_receive(), usb_is_open(), usb_reopen(),
//   usb_claim_refused() and usb_wait_for_arrival() run on the communication
//   thread only, one call at a time, while the link is up (a transport's own
//   test may call them on its thread instead); usb_interrupt() on the thread
//   that stops the link; list_base_stations() on any thread;
//   usb_forget_after_fork() in a child of fork().
// - usb_send() and usb_receive(), send then receive: each may block up to the
//   transfer time-out that openCommunication() was given (kTransferTimeoutMs
//   for the link). Both return 0 on success, a negative code on failure and
//   -1 when fewer than len bytes moved. Without a device they move nothing
//   and return a negative code (usb-comm: LIBUSB_ERROR_NO_DEVICE).
// - usb_send() calls notePacketSubmitted() immediately before it submits its
//   packet (the OUT transfer), and not at all when it does not get that far:
//   the pacing counts from there, so that submissions start more than
//   4000 us apart whatever the submission costs. The stamp it returns is the
//   exchange's one clock reading, for a transport that notes the time too.
// - A transfer that finds the base station gone lets go of it, quietly (the
//   link tells of the loss): usb_is_open() is false from then on.
// - usb_is_open() tells whether a base station is held.
// - usb_reopen() makes one quiet attempt to open and claim the chosen base
//   station again; true when it is held.
// - usb_claim_refused(): the last open or reopen found the base station but
//   could not claim it; it is not held.
// - usb_wait_for_arrival() waits up to us microseconds, and returns sooner
//   when a base station may have arrived or usb_interrupt() was called.
// - usb_interrupt(), from the thread that stops the link: a wait ends at
//   once; the exchange under way may finish within a few milliseconds, after
//   which a transfer still under way is cancelled (nothing printed) and later
//   ones return at once, until the next openCommunication().
// - list_base_stations() fills up to max entries and returns how many base
//   stations are present, or -1; from any thread, at any time, whether the
//   link is up or not.
// - usb_forget_after_fork(), in a child process right after fork(), from the
//   library's child handler: the parent's base station, handles and
//   transfers are the parent's and the threads that used them are gone, so
//   it forgets them without closing, releasing or waiting for anything
//   (stores only); the next openCommunication() starts afresh.
inline constexpr unsigned kTransferTimeoutMs = 5000;
int openCommunication(unsigned transferTimeoutMs = kTransferTimeoutMs);
void closeCommunication();
int usb_send(unsigned char *buf, int len);
int usb_receive(unsigned char *buf, int len);
bool usb_is_open();
bool usb_reopen();
bool usb_claim_refused();
void usb_wait_for_arrival(uint64_t us);
void usb_interrupt();
int list_base_stations(QuiboBaseStation *stations, int max);
void usb_forget_after_fork();

// The library core's side of the seam, for the transports: the monotonic
// time of the submission, as the pacing and the exchange take it.
uint64_t notePacketSubmitted();

// The link's choice of base station, kept by the library core: a path or a
// serial number, "" for the first one found.
inline constexpr int kBaseStationIdBytes = sizeof(QuiboBaseStation::serial);
void selectedBaseStation(char (&id)[kBaseStationIdBytes]);
