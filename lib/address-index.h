// Finding a robot by its address without a scan: an index from each 16-bit
// address to the lowest table entry that holds it, kept by every address
// write and checked against the table at every lookup.
#pragma once

#include <cstdint>

// Who an entry is, its address and whether it is in use, changes only here,
// one change at a time (they serialise among themselves), and each entry that
// changes has its delivery state reset just before and just after: so no
// delivery counted for the robot that was there counts for the one that
// comes, and a reader that sees the entry's delivery word unchanged around
// its look at the address and the count knows that no change came between
// (see deliveryOf).
//
// Entry i gets the address; or entries 0..n-1 get the list.
void storeAddress(int i, int32_t address);
void storeAddresses(const int *addresses, int n);
// The first n entries (0..100) are the robots in use.
void setRobotsInUse(int n);

// The robot index of the first robot in use with this address, or -1.
int findRobot(int32_t address);
