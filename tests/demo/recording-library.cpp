/*
 * Implements the link library's C functions for a demo that runs without robots: a call writes its
 * name and arguments to the call log, then answers from the state kept here or from the
 * environment. startCommunication and openRobotComm set the row count that the FromAll getters
 * fill. setLinkMessageHandler stores the handler that sendLinkLine and the two stop functions
 * call. Tests change the answers through the references that the recorded functions return.
 */
#include "recording-library.h"

#include <quibolink.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

#include "call-log.h"

namespace {

// Stays 0 until a start function runs, so the FromAll getters write nothing before that; stopping
// does not reset it.
int robotsInUse = 0;
QuiboMessageHandler messageHandler = nullptr;
void *messageContext = nullptr;

// Both stop functions call this after logging themselves, so whatever the handler logs comes after
// the stop.
void lineAtStop() {
  const char *line = std::getenv("QUIBODEMO_TEST_LINE_AT_STOP");
  if (line != nullptr && messageHandler != nullptr) messageHandler(line, 1, messageContext);
}

// Rows lie one after another, so dst needs room for 8 * rows values: row 2, sensor 3 goes to
// dst[19] as 1203.
void fillProximity(int *dst, int rows) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 8; ++j) dst[8 * i + j] = demotest::recordedProximity(i, j);
}

void fillGround(int *dst, int rows) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 4; ++j) dst[4 * i + j] = demotest::recordedGround(i, j);
}

// QUIBODEMO_TEST_UNDELIVERED: comma-separated addresses whose commands are
// never delivered.
bool undelivered(int address) {
  const char *list = std::getenv("QUIBODEMO_TEST_UNDELIVERED");
  if (list == nullptr) return false;
  std::istringstream in(list);
  std::string item;
  // An empty list yields no item; otherwise each item read must begin with a number, because
  // std::stoi throws when it finds none.
  while (std::getline(in, item, ','))
    if (std::stoi(item) == address) return true;
  return false;
}

}  // namespace

namespace demotest {

int &recordedLinkState() {
  // Runs once, on the first call: the environment gives only the starting value, and later changes
  // go through the reference.
  static int state = [] {
    const char *value = std::getenv("QUIBODEMO_TEST_LINK_STATE");
    return value != nullptr ? std::atoi(value) : QUIBO_LINK_RUNNING;
  }();
  return state;
}

double &recordedQuality() {
  static double quality = 87.5;
  return quality;
}

uint64_t &recordedReports() {
  static uint64_t reports = 1;
  return reports;
}

void sendLinkLine(const char *line, int stream) {
  if (messageHandler != nullptr) messageHandler(line, stream, messageContext);
}

}  // namespace demotest

namespace {

// Speeds and colours of character type arrive here as int, so std::to_string writes them as
// numbers: setSpeeds(11, -5, 5) logs (11,-5,5).
std::string args(int a) { return "(" + std::to_string(a) + ")"; }
std::string args(int a, int b) { return "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }
std::string args(int a, int b, int c) {
  return "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
}

}  // namespace

using demotest::logCall;

extern "C" {

void startCommunication(const int *robotAddr, int numRobots) {
  std::string call = "startCommunication(";
  // Addresses 11 and 22 are logged as startCommunication(11,22;2); they are not kept.
  for (int i = 0; i < numRobots; ++i) call += (i ? "," : "") + std::to_string(robotAddr[i]);
  logCall(call + ";" + std::to_string(numRobots) + ")");
  robotsInUse = numRobots;
}
void stopCommunication(void) {
  logCall("stopCommunication");
  lineAtStop();
}
void openRobotComm(void) {
  logCall("openRobotComm");
  robotsInUse = 4;
}
void closeRobotComm(void) {
  logCall("closeRobotComm");
  lineAtStop();
}
void setPacingMode(int mode) { logCall("setPacingMode" + args(mode)); }
void setLinkMessageHandler(QuiboMessageHandler handler, void *context) {
  logCall(std::string("setLinkMessageHandler(") + (handler != nullptr ? "handler" : "NULL") + ")");
  messageHandler = handler;
  messageContext = context;
}
void setRobotAddress(int robotIndex, int robotAddr) {
  logCall("setRobotAddress" + args(robotIndex, robotAddr));
}
void setSpeeds(int robotAddr, signed char left, signed char right) {
  logCall("setSpeeds" + args(robotAddr, left, right));
}
void setRed(int robotAddr, unsigned char value) { logCall("setRed" + args(robotAddr, value)); }
void setGreen(int robotAddr, unsigned char value) { logCall("setGreen" + args(robotAddr, value)); }
void setBlue(int robotAddr, unsigned char value) { logCall("setBlue" + args(robotAddr, value)); }
void calibrateSensors(int robotAddr) { logCall("calibrateSensors" + args(robotAddr)); }
int getLinkState(void) {
  logCall("getLinkState");
  return demotest::recordedLinkState();
}
double getRFQuality(int robotAddr) {
  logCall("getRFQuality" + args(robotAddr));
  return demotest::recordedQuality();
}
// Only the report count, and only for the whole struct's size (the library
// fills what fits a smaller one): a demo that gave no size gets nothing.
int getRobotStats(int robotAddr, QuiboRobotStats *stats) {
  logCall("getRobotStats" + args(robotAddr));
  // The call is already logged here, so a refused one shows in the log too.
  if (stats == nullptr || stats->size != sizeof *stats) return -1;
  stats->reports = demotest::recordedReports();
  return 0;
}
void resetMessageIsSentFlag(int robotAddr) { logCall("resetMessageIsSentFlag" + args(robotAddr)); }
signed char messageIsSent(int robotAddr) {
  static bool raised = false;
  if (const char *signal = std::getenv("QUIBODEMO_TEST_SIGNAL_IN_STOP"); signal && !raised) {
    // Set before the raise, so a signal handler that asks for delivery again does not raise a
    // second time.
    raised = true;
    logCall(std::string("raise(") + signal + ")");
    std::raise(std::atoi(signal));
  }
  const signed char sent = undelivered(robotAddr) ? 0 : 1;
  logCall("messageIsSent" + args(robotAddr) + "=" + std::to_string(sent));
  return sent;
}

void getAllProximityFromAll(int *dst) {
  logCall("getAllProximityFromAll");
  fillProximity(dst, robotsInUse);
}
void getAllGroundFromAll(int *dst) {
  logCall("getAllGroundFromAll");
  fillGround(dst, robotsInUse);
}
void getAllProximity4(int *dst) {
  logCall("getAllProximity4");
  // Four rows whatever robotsInUse holds, so dst needs room for 32 values.
  fillProximity(dst, 4);
}
void getAllGround4(int *dst) {
  logCall("getAllGround4");
  fillGround(dst, 4);
}

}  // extern "C"
