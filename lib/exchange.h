// One exchange with the base station for the current group of four robots.
#pragma once

// Builds the command packet from the table, sends it, advances the delivery
// states and calibration counters, receives the reply packet, decodes it into
// the table (or counts lost replies) and ends finished calibration requests.
// Communication thread only.
void transferData();
