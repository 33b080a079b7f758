// Bringing the link up and down, shared by the main and four-robot starts.
#pragma once

// Takes a running link down first, opens the transport, writes the lead byte
// and starts the communication thread when a base station is held.
void bringLinkUp();
