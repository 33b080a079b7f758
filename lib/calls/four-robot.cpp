// The family for programs written for a fixed team of four robots: the same
// table and thread, always on robot indices 0..3.
#include "array-forms.h"
#include "link.h"
#include "quibolink.h"
#include "robot-table.h"

extern "C" {

// Opens the link for a team of four, then reads and writes table entries 0 to 3 through the shared
// array loops. The count is a constant here, so a later change of the number in use does not
// shorten or extend a loop, and input arrays need four elements.
void openRobotComm() { bringLinkUp(nullptr, kFourRobotTeam, false); }

void closeRobotComm() { stopCommunication(); }

void setLeftSpeed4(const signed char *speed) {
  storeForAll(driveWord, kLeftSpeedByte, speed, fourRobots);
}
void setRightSpeed4(const signed char *speed) {
  storeForAll(driveWord, kRightSpeedByte, speed, fourRobots);
}
void setRed4(unsigned char *value) { storeLedsForAll(kRedByte, value, fourRobots); }
void setGreen4(unsigned char *value) { storeLedsForAll(kGreenByte, value, fourRobots); }
void setBlue4(unsigned char *value) { storeLedsForAll(kBlueByte, value, fourRobots); }
void calibrateSensors4() { calibrateForAll(fourRobots); }

// Needs room for four times the values per robot; robot 2's values start at twice that number.
void getAllProximity4(int *dst) { copyBlocksForAll(proxValue, dst, fourRobots); }
void getAllProximityAmbient4(int *dst) { copyBlocksForAll(proxAmbientValue, dst, fourRobots); }
void getAllGround4(int *dst) { copyBlocksForAll(groundValue, dst, fourRobots); }
void getAllGroundAmbient4(int *dst) { copyBlocksForAll(groundAmbientValue, dst, fourRobots); }

// Takes an address, not an index, and does nothing if no robot in use has it.
void resetTxFlag(int robotAddr) { resetMessageIsSentFlag(robotAddr); }

}  // extern "C"
