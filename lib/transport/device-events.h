// The system's own notices of devices coming and going, watched without
// libusb: for a child of fork(), whose libusb no longer tells of arrivals
// (the thread that libusb starts once per process to watch them stayed in
// the parent). Linux only; elsewhere there is nothing to watch.
#pragma once

#include <cstdint>

// A watch of the kernel's and udev's device events, or -1 when none can be
// had.
int openDeviceEventWatch();
void closeDeviceEventWatch(int watch);
// Waits up to us microseconds for an event; true when a USB device was
// added (all events that came are taken).
bool usbDeviceAdded(int watch, uint64_t us);
