/*
 * quibolink: drive a group of up to 100 two-wheeled robots over a USB radio
 * base station and read their sensors.
 *
 * The model, once:
 * - A background communication thread, started by startCommunication() or
 *   openRobotComm(), exchanges one 64-byte command packet and one 64-byte
 *   reply packet with the base station at most every 4 ms, serving the robots
 *   in use four at a time (a "group").
 * - Setters only store the wanted state in the library's robot table and
 *   return at once; the thread sends it on the next exchange of the robot's
 *   group and on every later one until it is changed.
 * - Getters return the latest value decoded from the robot's replies (0 until
 *   the first reply that carries it) and never block.
 * - Robots are named by their radio address. An address that is not among
 *   the robots in use is ignored by setters; single-value getters return -1
 *   for it and the yes/no tests return 0.
 * - Threads. Every function may be called while the communication thread
 *   runs, and none takes a lock against it. Setters and getters may come from
 *   any thread; calls from several threads for the same robot interleave field
 *   by field. These calls may also come from several threads at once and
 *   serialise among themselves: startCommunication, stopCommunication,
 *   openRobotComm, closeRobotComm, sendMessageToRobot (one at a time, its wait
 *   included) and the pause pair stopTransferData / resumeTransferData (each
 *   caller thread holds its own pause; another thread's resume does not end
 *   it). setRobotAddresses and setCompletePacketForAll rewrite the whole list:
 *   call them from one thread at a time.
 * - Robots in use are the first numRobots entries of the address list. A
 *   robot dropped from them (the list made shorter, or sendMessageToRobot,
 *   which makes it one robot long) receives no further command and keeps what
 *   it last received: stop it before dropping it. Its entry keeps its values,
 *   and goes out again once the list takes it back in.
 * - Array arguments ("ForAll", "FromAll") hold one element per robot in use,
 *   in the order of the address list (two per robot for flags, 8 or 4 per
 *   robot for sensor blocks); the "4" forms always take exactly four robots.
 * - The table holds 100 robots. A count above 100 is cut to 100 and a
 *   negative count counts as 0; an index outside 0..99 is ignored. Nothing
 *   outside the table is ever read or written.
 * - The library keeps no pointer to any array passed to it. A null array
 *   (with a count above 0) means nothing to do: setters change nothing,
 *   getters write nothing, sendMessageToRobot returns 1.
 * - The base station may be absent at the start, or unplugged and plugged in
 *   again while the link is up. Without it the thread makes no exchange and
 *   leaves the table as it is; it tries to open the base station every
 *   250 ms, and at once when the system tells of one arriving (libusb's
 *   hotplug notice, where the platform has it). Once it is back the
 *   exchanges go on where the group rotation stood. Meanwhile delivery waits
 *   time out, link quality reads 0.0, the pause and the stop work as always,
 *   and getLinkState() tells QUIBO_LINK_WAITING (not held since the start)
 *   or QUIBO_LINK_LOST (gone, reconnecting).
 * - Messages. The library prints a few plain lines of its own (on standard
 *   error, "send error!" and "receive error!" on standard output). A line
 *   that repeats exchange after exchange is printed the first time, then at
 *   most once a second with " (repeated N times)"; after failed exchanges,
 *   "base station back after N failed exchanges" once transfers work again.
 *   A base station that goes away prints "base station gone", and "base
 *   station back" when it returns ("base station found" when it was not
 *   there at the start). A few lines a second at most in all;
 *   setLinkMessages(0) silences them.
 */
#ifndef QUIBOLINK_H
#define QUIBOLINK_H

#define QUIBOLINK_VERSION_MAJOR 1
#define QUIBOLINK_VERSION_MINOR 0
#define QUIBOLINK_VERSION_PATCH 0

#if defined(_WIN32)
#if defined(QUIBOLINK_BUILDING)
#define QUIBOLINK_API __declspec(dllexport)
#else
#define QUIBOLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QUIBOLINK_API __attribute__((visibility("default")))
#else
#define QUIBOLINK_API
#endif

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ===== Link: start, stop, pause, quality ===== */

/* One base station present (USB 1915:0101). */
typedef struct QuiboBaseStation {
  char path[32];   /* USB bus and port path, e.g. "1-4.2": stays the same while
                      the base station stays plugged into the same port */
  char serial[64]; /* its serial number, "" when it has none */
} QuiboBaseStation;
/* Fills up to maxStations entries, in the order the system lists them, and
 * returns how many base stations are present (may be more than maxStations;
 * -1 when they cannot be listed). Any time, from any thread. */
QUIBOLINK_API int listBaseStations(QuiboBaseStation *stations, int maxStations);
/* Makes the next start open this base station: id is its path or its serial
 * number (NULL or "": the first one found). The link waits for one that is
 * not present, as for an absent base station, and opens it when it appears;
 * a reconnect opens the chosen one again. 0, or -1 when id is longer than
 * any path or serial number (nothing changed). */
QUIBOLINK_API int selectBaseStation(const char *id);

/* Opens the base station, starts the communication thread, then stores the
 * numRobots addresses (robots 0..numRobots-1). Called while the link is up,
 * it first takes the link down and then starts it afresh. When no base
 * station could be opened ("Could not find/open device") the link is up all
 * the same and its thread waits for the base station, which it opens as soon
 * as it appears. Each start begins a fresh statistics window. */
QUIBOLINK_API void startCommunication(const int *robotAddr, int numRobots);
/* Ends the communication thread, waits for its end, then closes the base
 * station. A transfer under way is cancelled, so it returns within a few
 * milliseconds even while the base station hangs. Harmless when the link is
 * down. The robot table is kept. */
QUIBOLINK_API void stopCommunication(void);
/* Pauses the exchanges from the next one on. Returns once no command packet
 * is being built, so that writes made until the resume reach only packets
 * built after it; an exchange already under way still completes. */
QUIBOLINK_API void stopTransferData(void);
/* Ends this thread's pause; exchanges go on once no thread holds one. */
QUIBOLINK_API void resumeTransferData(void);
/* Link quality in percent of replies received over the last closed 5 s
 * window, 0.0..100.0: 100.0 before the robot's first window has closed
 * (after the start, or after it joined the robots in use), 0.0 while the link
 * is up without a base station, and 0.0 for a window in which no exchange
 * could be made (the base station away all along); -1.0 for an absent
 * address. With G groups of robots a robot is served in one exchange out of
 * G, so a robot that never answers reads about 100 - 100/G. */
QUIBOLINK_API double getRFQuality(int robotAddr);

/* How the communication thread waits between exchanges. QUIBO_PACING_SPIN
 * (the default) polls the clock, so that each exchange starts the moment it
 * may, and keeps a processor busy; QUIBO_PACING_LOW_CPU sleeps until shortly
 * before, for the same pacing at a few percent of a processor, and makes the
 * pause and waitForUpdate() poll with short sleeps. Any time, from any
 * thread; other values are ignored. */
#define QUIBO_PACING_SPIN 0
#define QUIBO_PACING_LOW_CPU 1
QUIBOLINK_API void setPacingMode(int mode);

/* 0 silences the library's own lines (see Messages above), 1 (the default)
 * prints them. Any time, from any thread. */
QUIBOLINK_API void setLinkMessages(int on);

/* ===== Link state and counters ===== */

/* The link's state, as getLinkState() tells it. */
#define QUIBO_LINK_DOWN 0    /* never started, or stopped */
#define QUIBO_LINK_WAITING 1 /* up, waiting for a base station not yet held */
#define QUIBO_LINK_RUNNING 2 /* exchanging with the base station */
#define QUIBO_LINK_PAUSED 3  /* up with a base station, exchanges paused by
                                stopTransferData() */
#define QUIBO_LINK_LOST 4    /* the base station went away: reconnecting */
QUIBOLINK_API int getLinkState(void);

/* Counters of the link since the library was loaded. Set size to
 * sizeof(QuiboLinkStats) before the call: the library fills the fields that
 * fit in it, so the struct can grow. */
typedef struct QuiboLinkStats {
  uint32_t size;
  uint64_t exchanges;           /* exchanges made, failed ones included */
  uint64_t sendsFailed;         /* command packets that could not be sent */
  uint64_t receivesFailed;      /* reply packets that failed or came short */
  uint64_t repliesLost;         /* reply slots of robots in use without a report */
  uint64_t reconnects;          /* times the base station was held again
                                   after it went away */
  uint64_t usSinceGoodExchange; /* since the last exchange whose send and
                                   receive both worked; UINT64_MAX before one */
  double exchangeRate;          /* exchanges per second over the last closed
                                   5 s window (0 before the first) */
} QuiboLinkStats;
/* 0, or -1 when stats is null or its size holds no field. */
QUIBOLINK_API int getLinkStats(QuiboLinkStats *stats);

/* Counters of one robot since it joined the robots in use at its place in
 * the list. Set size as for QuiboLinkStats. */
typedef struct QuiboRobotStats {
  uint32_t size;
  uint64_t reports;          /* reply slots that were a report */
  uint64_t repliesLost;      /* reply slots without a report */
  uint64_t usSinceReport;    /* since its last report; UINT64_MAX before one */
  uint64_t deliveryLatencyUs; /* from the reset of its last completed delivery
                                 (waitForUpdate, resetMessageIsSentFlag) to
                                 delivered; 0 before one */
} QuiboRobotStats;
/* 0, or -1 for an absent address, a null stats or a size that holds no field. */
QUIBOLINK_API int getRobotStats(int robotAddr, QuiboRobotStats *stats);

/* ===== Addresses ===== */

/* Stores an address at a robot index (0..99; others ignored); the number of
 * robots in use is not changed. */
QUIBOLINK_API void setRobotAddress(int robotIndex, int robotAddr);
/* Stores numRobots addresses at indices 0.., then makes numRobots the number
 * of robots in use. Robots beyond the new count receive no further command
 * and keep what they last received: stop them first. */
QUIBOLINK_API void setRobotAddresses(const int *robotAddr, int numRobots);
/* Robot index of the first robot in use with this address, or -1. */
QUIBOLINK_API int getIdFromAddress(int robotAddr);

/* ===== Commands ===== */

/* Wheel speeds, -127..127 (-128 is sent with magnitude 0). */
QUIBOLINK_API void setLeftSpeed(int robotAddr, signed char speed);
QUIBOLINK_API void setRightSpeed(int robotAddr, signed char speed);
/* RGB LED levels 0..100; larger values are stored as 100. */
QUIBOLINK_API void setRed(int robotAddr, unsigned char value);
QUIBOLINK_API void setGreen(int robotAddr, unsigned char value);
QUIBOLINK_API void setBlue(int robotAddr, unsigned char value);
/* Small LED led (0..7) on when state != 0, off when 0; other led numbers
 * change nothing. */
QUIBOLINK_API void setSmallLed(int robotAddr, int led, int state);
/* All eight small LEDs on / off. */
QUIBOLINK_API void turnOnSmallLeds(int robotAddr);
QUIBOLINK_API void turnOffSmallLeds(int robotAddr);
/* IR emitters: front group, back emitter, or both. */
QUIBOLINK_API void turnOnFrontIRs(int robotAddr);
QUIBOLINK_API void turnOffFrontIRs(int robotAddr);
QUIBOLINK_API void turnOnBackIR(int robotAddr);
QUIBOLINK_API void turnOffBackIR(int robotAddr);
QUIBOLINK_API void turnOnAllIRs(int robotAddr);
QUIBOLINK_API void turnOffAllIRs(int robotAddr);
/* TV-remote receiver on / off. */
QUIBOLINK_API void enableTVRemote(int robotAddr);
QUIBOLINK_API void disableTVRemote(int robotAddr);
/* Sleep: enableSleep replaces the first flags byte by the sleep bit alone;
 * disableSleep clears the sleep bit only. */
QUIBOLINK_API void enableSleep(int robotAddr);
QUIBOLINK_API void disableSleep(int robotAddr);
/* On-board obstacle and cliff avoidance on / off. */
QUIBOLINK_API void enableObstacleAvoidance(int robotAddr);
QUIBOLINK_API void disableObstacleAvoidance(int robotAddr);
QUIBOLINK_API void enableCliffAvoidance(int robotAddr);
QUIBOLINK_API void disableCliffAvoidance(int robotAddr);
/* Requests a calibration, sent in the next three command packets of the
 * robot that leave: sensors (proximity, ground, accelerometer) or odometry.
 * A sleeping robot's packets do not carry the odometry request: it waits
 * until the robot wakes. */
QUIBOLINK_API void calibrateSensors(int robotAddr);
QUIBOLINK_API void startOdometryCalibration(int robotAddr);
/* Both flags bytes to 0; the sleep state and the counters are kept. */
QUIBOLINK_API void resetFlagTX(int robotAddr);
/* Array forms over the robots in use, element i for robot i. The LED forms
 * first lower elements above 100 to 100 in the caller's array. */
QUIBOLINK_API void setLeftSpeedForAll(const signed char *speed);
QUIBOLINK_API void setRightSpeedForAll(const signed char *speed);
QUIBOLINK_API void setRedForAll(unsigned char *value);
QUIBOLINK_API void setGreenForAll(unsigned char *value);
QUIBOLINK_API void setBlueForAll(unsigned char *value);
QUIBOLINK_API void calibrateSensorsForAll(void);

/* ===== Queries (latest decoded values; -1 for an absent address) ===== */

/* One sensor: proximity 0..7, ground 0..3; -1 also for a sensor number out
 * of range. */
QUIBOLINK_API int getProximity(int robotAddr, int sensor);
QUIBOLINK_API int getProximityAmbient(int robotAddr, int sensor);
QUIBOLINK_API int getGround(int robotAddr, int sensor);
QUIBOLINK_API int getGroundAmbient(int robotAddr, int sensor);
/* Raw battery reading; also updates the value of getBatteryPercent. */
QUIBOLINK_API int getBatteryAdc(int robotAddr);
/* Battery level 0..100 as of the last getBatteryAdc() call (0 before). */
QUIBOLINK_API int getBatteryPercent(int robotAddr);
/* Accelerometer axes. */
QUIBOLINK_API int getAccX(int robotAddr);
QUIBOLINK_API int getAccY(int robotAddr);
QUIBOLINK_API int getAccZ(int robotAddr);
/* Tilt angle 0..359 degrees from the X and Y axes. */
QUIBOLINK_API int getVerticalAngle(int robotAddr);
/* Selector position and last TV-remote command, 0..255. */
QUIBOLINK_API int getSelector(int robotAddr);
QUIBOLINK_API int getTVRemoteCommand(int robotAddr);
/* Odometry: orientation in the robot's units, position; motor steps. */
QUIBOLINK_API int getOdomTheta(int robotAddr);
QUIBOLINK_API int getOdomXpos(int robotAddr);
QUIBOLINK_API int getOdomYpos(int robotAddr);
QUIBOLINK_API int getLeftMotSteps(int robotAddr);
QUIBOLINK_API int getRightMotSteps(int robotAddr);
/* Status byte, 0..255 (0x01 charging, 0x02 button, 0x04 charged). */
QUIBOLINK_API int getFlagRX(int robotAddr);
/* Flags byte being sent: which 0 = first, 1 = second; -1 for another which. */
QUIBOLINK_API int getFlagTX(int robotAddr, int which);
/* Status tests: 1 or 0; 0 for an absent address. */
QUIBOLINK_API int robotIsCharging(int robotAddr);
QUIBOLINK_API int buttonIsPressed(int robotAddr);
QUIBOLINK_API int robotIsCharged(int robotAddr);
/* Sensor blocks of one robot: 8 proximity or 4 ground values; the
 * destination is untouched for an absent address. */
QUIBOLINK_API void getAllProximity(int robotAddr, int *dst);
QUIBOLINK_API void getAllProximityAmbient(int robotAddr, int *dst);
QUIBOLINK_API void getAllGround(int robotAddr, int *dst);
QUIBOLINK_API void getAllGroundAmbient(int robotAddr, int *dst);
/* Sensor blocks of all robots in use, robot by robot: 8 or 4 ints each. */
QUIBOLINK_API void getAllProximityFromAll(int *dst);
QUIBOLINK_API void getAllProximityAmbientFromAll(int *dst);
QUIBOLINK_API void getAllGroundFromAll(int *dst);
QUIBOLINK_API void getAllGroundAmbientFromAll(int *dst);
/* Angle 0..359 whole degrees of the vector (x, y), 0 along +y. */
QUIBOLINK_API int computeVerticalAngle(int x, int y);

/* ===== Complete commands and delivery ===== */

/* Delivery state back to "reset". */
QUIBOLINK_API void resetMessageIsSentFlag(int robotAddr);
/* 1 once the robot's commands are delivered since the last reset, else 0;
 * -1 for an absent address. */
QUIBOLINK_API signed char messageIsSent(int robotAddr);
/* Every command field of one robot at once, stored unchanged (no LED limit);
 * flags points to the first and second flags byte. */
QUIBOLINK_API void setCompletePacket(int robotAddr, unsigned char red, unsigned char green,
                                     unsigned char blue, const unsigned char *flags,
                                     signed char left, signed char right,
                                     unsigned char smallLeds);
/* The same for every robot in use, element i (flags 2i, 2i+1) for robot i,
 * and robot i's address last. */
QUIBOLINK_API void setCompletePacketForAll(const int *robotAddr, const unsigned char *red,
                                           const unsigned char *green, const unsigned char *blue,
                                           const unsigned char *flags, const signed char *left,
                                           const signed char *right,
                                           const unsigned char *smallLeds);
/* Resets the delivery state and waits (busy) until delivered: 0, or 1 when
 * more than us microseconds passed first. 0 at once for an absent address.
 * Delivered means that two command packets built after the reset have left
 * and a report of the robot came back after the second; a packet that could
 * not be sent, or a reply that failed or came short, counts for nothing. */
QUIBOLINK_API int waitForUpdate(int robotAddr, unsigned int us);
/* Makes the table this one robot (index 0) with this command, then
 * waitForUpdate(). The robots in use before are dropped: they receive no
 * further command and keep what they last received. 1 without writing
 * anything when flags is null. */
QUIBOLINK_API int sendMessageToRobot(int robotAddr, unsigned char red, unsigned char green,
                                     unsigned char blue, const unsigned char *flags,
                                     signed char left, signed char right,
                                     unsigned char smallLeds, unsigned int us);

/* ===== Four-robot family (robots 0..3) ===== */

/* Makes the table four robots long and starts the link without addresses;
 * store them with setRobotAddress(0..3, address). */
QUIBOLINK_API void openRobotComm(void);
/* Same as stopCommunication(). */
QUIBOLINK_API void closeRobotComm(void);
/* As the ForAll forms, always for robots 0..3. */
QUIBOLINK_API void setLeftSpeed4(const signed char *speed);
QUIBOLINK_API void setRightSpeed4(const signed char *speed);
QUIBOLINK_API void setRed4(unsigned char *value);
QUIBOLINK_API void setGreen4(unsigned char *value);
QUIBOLINK_API void setBlue4(unsigned char *value);
QUIBOLINK_API void calibrateSensors4(void);
/* As the FromAll forms, always 32 (proximity) or 16 (ground) ints. */
QUIBOLINK_API void getAllProximity4(int *dst);
QUIBOLINK_API void getAllProximityAmbient4(int *dst);
QUIBOLINK_API void getAllGround4(int *dst);
QUIBOLINK_API void getAllGroundAmbient4(int *dst);
/* Same as resetMessageIsSentFlag(). */
QUIBOLINK_API void resetTxFlag(int robotAddr);

#ifdef __cplusplus
}
#endif

#endif /* QUIBOLINK_H */
