// One exchange with the base station for the current group of four robots,
// and the two packets it moves.
#pragma once

#include "packets.h"

// The packets belong to the communication thread; the link's start writes
// the command packet's lead byte (writeLeadByte()) before the thread runs.
extern unsigned char TX_buffer[kPacketBytes];
extern unsigned char RX_buffer[kPacketBytes];

void writeLeadByte();

// Builds the command packet from the table, sends it, advances the delivery
// states and calibration counters, receives the reply packet, decodes it into
// the table (or counts lost replies) and ends finished calibration requests.
// Communication thread only.
void transferData();
