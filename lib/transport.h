// The seam between the robot link and whatever carries its packets: the
// libusb base station (usb-comm.cpp), the simulator, or a test's stand-in.
#pragma once

#include "quibolink.h"

// Contract for every implementation:
// - openCommunication() and closeCommunication() run on the caller's thread,
//   only inside the link's start and stop, never while a transfer runs.
//   openCommunication() opens the base station that selectedBaseStation()
//   names.
// - usb_send() and usb_receive() run on the communication thread only, one at
//   a time, send then receive; each may block up to 5000 ms.
// - Both transfers return 0 on success, a negative code on failure and -1
//   when fewer than len bytes moved. Without an open device they move
//   nothing and return a negative code (usb-comm: LIBUSB_ERROR_NO_DEVICE).
// - usb_is_open() tells whether a base station was opened; without one the
//   link starts no thread, since every transfer could only fail.
// - list_base_stations() fills up to max entries and returns how many base
//   stations are present, or -1; from any thread, at any time, whether the
//   link is up or not.
int openCommunication();
void closeCommunication();
int usb_send(unsigned char *buf, int len);
int usb_receive(unsigned char *buf, int len);
bool usb_is_open();
int list_base_stations(QuiboBaseStation *stations, int max);

// The link's choice of base station, kept by the library core: a path or a
// serial number, "" for the first one found.
inline constexpr int kBaseStationIdBytes = sizeof(QuiboBaseStation::serial);
void selectedBaseStation(char (&id)[kBaseStationIdBytes]);
