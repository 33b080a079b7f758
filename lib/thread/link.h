// Bringing the link up, shared by the main and four-robot starts.
#pragma once

// Takes a running link down first, opens the transport, writes the lead byte
// and starts the communication thread (which waits for a base station when
// none could be opened); then stores the addresses (storeAddresses), or
// before all that makes the table numRobots long, keeping its addresses (the
// four-robot start). One start or stop at a time.
void bringLinkUp(const int *robotAddr, int numRobots, bool storeAddresses);
