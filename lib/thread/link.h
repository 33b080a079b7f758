// Bringing the link up, shared by the main and four-robot starts.
#pragma once

// Takes a running link down first; stores the addresses (storeAddresses), or
// makes the table numRobots long, keeping its addresses (the four-robot
// start); opens the transport, writes the lead byte and starts the
// communication thread (which waits for a base station when none could be
// opened). One start or stop at a time.
void bringLinkUp(const int *robotAddr, int numRobots, bool storeAddresses);
