// Finding a robot by its address without a scan: an index from each 16-bit
// address to the lowest table entry that holds it, kept by every address
// write and checked against the table at every lookup.
#pragma once

#include <cstdint>

// Address writes, one at a time (they serialise among themselves): entry i
// gets the address; or entries 0..n-1 get the list.
void storeAddress(int i, int32_t address);
void storeAddresses(const int *addresses, int n);

// The robot index of the first robot in use with this address, or -1.
int findRobot(int32_t address);
