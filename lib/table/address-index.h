// Finding a robot by its address without a scan: an index from each 16-bit
// address to the lowest table entry that holds it, kept by every address
// write and checked against the table at every lookup.
#pragma once

#include <cstdint>

#include "robot-table.h"

// Who an entry is, its address and whether it is in use, changes only here,
// one change at a time (they serialise among themselves). Each change of an
// entry's address, and each leaving of the robots in use, counts the entry's
// generation up, re-tags its command words with it and then publishes the
// new identity: from then on no write of a caller that found the robot before
// lands in the entry (updateForRobot), and no wait begun before ends as
// delivered (deliveryOf). Each entry that changes also has its delivery state
// reset just before and just after, so that no packet built for the robot
// that was there counts for the one that comes.
//
// Entry i gets the address; or entries 0..n-1 get the list. storeAddress
// returns the identity that entry i holds after it.
uint64_t storeAddress(int i, int32_t address);
void storeAddresses(const int *addresses, int n);
// The first n entries (0..100) are the robots in use.
void setRobotsInUse(int n);

// The first robot in use with this address, or index -1.
FoundRobot findRobot(int32_t address);
