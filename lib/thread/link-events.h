// What a program can wait on instead of polling the table: the count of
// exchanges done, which waitForExchange() waits to pass, and on Linux an
// eventfd (getLinkEventFd()) that becomes readable after each exchange that
// brought news and at each change of the link's state.
//
// Who writes: the communication thread after each exchange; the link's
// start, stop and pause, and the communication thread as the base station
// goes, comes back or is held by another program, at each change of the
// state. Any thread waits, reads or makes the descriptor.
#pragma once

#include <cstdint>

// Communication thread, once an exchange is done and its reports are in the
// table: `count` exchanges made in all (exchangesMade); `news`: it decoded a
// report or moved a delivery state, so the descriptor is written. One write
// at most, never a wait.
void tellExchangeDone(uint64_t count, bool news);
// After a change of what getLinkState() reads. The stop's (tellLinkStopped)
// also ends the exchange waits under way.
void tellLinkStateChange();
// After a change of the robots in use or of a place's address, from the
// thread that made it: a wait for a robot that left ends.
void tellListChange();
void tellLinkStopped();
