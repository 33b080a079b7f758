/**
 * @file quibolink.h
 * @brief Drive a group of up to 100 two-wheeled robots over a USB radio base
 * station and read their sensors.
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
 *   it, and a thread that ends gives its pause back). setRobotAddresses and
 *   setCompletePacketForAll rewrite the whole list: call them from one thread
 *   at a time. A message handler (see setLinkMessageHandler()) may call
 *   every function except those that start, stop or pause the link, wait
 *   for a delivery or start or end a recording.
 * - Robots in use are the first numRobots entries of the address list. A
 *   robot dropped from them (the list made shorter, or sendMessageToRobot,
 *   which makes it one robot long) receives no further command and keeps what
 *   it last received: stop it before dropping it. Its entry keeps its values,
 *   and goes out again once the list takes it back in. A robot that leaves the
 *   robots in use, and a place in the list that gets another address, has
 *   its delivery state reset: a delivery wait under way for it ends with 1
 *   (see waitForUpdate()). A setter that runs while its robot's place goes
 *   to another robot changes either the robot that was there, before it
 *   left, or nothing: never the robot that came.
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
 * - A base station that another program holds (its interface cannot be
 *   claimed) is not used at all: the link prints the claim error once, reads
 *   QUIBO_LINK_BUSY, tries to claim it again every 250 ms, and starts
 *   exchanging as soon as the other program lets go of it; meanwhile it
 *   behaves as without a base station.
 * - fork(): a child process has none of the parent's threads, so its link is
 *   down: getLinkState() reads QUIBO_LINK_DOWN, and every call behaves as
 *   with the link down (setters store, getters read the table as the parent
 *   left it, delivery waits time out, the pause returns at once). The pauses
 *   of the parent's other threads do not carry over; the forking thread's own
 *   does. The child never releases or closes the parent's base station, and
 *   a start in the child is a first start of its own: it opens the base
 *   station anew (QUIBO_LINK_BUSY while the parent holds it). A message
 *   handler stays set; lines that the parent's link held back are not told
 *   in the child. This is what Python's multiprocessing does by default on
 *   Linux.
 *
 * How often values refresh: each exchange serves one group, so a robot gets
 * its command and sends one report every (groups x 4 ms), groups being the
 * robots in use divided by 4, rounded up: every 4 ms with up to 4 robots,
 * every 100 ms with 100. A report carries one of five kinds of values:
 * proximity (sensors 0..3, 5..7, status byte);
 * ground (ground sensors, proximity sensor 4, accelerometer X and Y, TV-remote
 * code); ambient proximity (and the selector); ambient ground (and
 * accelerometer Z, battery); odometry (and motor steps). When a robot sends
 * the five in turn, as the simulated robots do, any one value is renewed
 * every 5 x groups x 4 ms: about 20 ms with 4 robots, 500 ms with 100.
 * A report that does not come (see getRFQuality()) leaves the last value.
 *
 * What the library prints, as plain lines without levels or time stamps:
 * - on standard error, when the link starts: "libusb_init error N",
 *   "Could not find/open device" (no base station, or no permission to open
 *   it), "usb_claim_interface error N" (another program holds the base
 *   station: printed once, until a claim works again), "Error creating
 *   thread";
 * - on standard error, for a failed transfer: "bulk write error N",
 *   "short write (N)", "bulk read error N", "short read (N)" (N: libusb's
 *   error code or the bytes moved);
 * - on standard output, for a failed exchange: "send error!" and
 *   "receive error!";
 * - on standard error, as the base station comes and goes: "base station
 *   gone", "base station back" ("base station found" for one that was not
 *   there at the start), and "base station back after N failed exchanges"
 *   once exchanges work again after failing. Every absence is told once, a
 *   loss and its return that the limit below held back together, the return
 *   with the time away: "base station back (away N ms)" (" in all" after a
 *   burst of losses told as one line with its repeats);
 * - on standard error, when the communication thread may not have the
 *   real-time priority asked for: "real-time priority N not allowed: the
 *   link thread keeps its priority" (once for each priority refused);
 * - on standard error, when lines of the communication thread could not be
 *   handed over as fast as they came (see setLinkMessageHandler()): "N lines
 *   dropped";
 * - on standard error, about a recording of the link (setLinkRecording()):
 *   lines starting with "link recording: ";
 * - The simulator variant prints its own setting and file errors on standard
 *   error, as lines starting with "quibo-sim: ".
 * A line that repeats exchange after exchange is printed the first time,
 * then at most once a second with " (repeated N times)"; a few lines a
 * second at most in all. A line held back by this limit is printed at the
 * latest when the link stops ("base station back" a moment after "base
 * station gone", the repeats of a failure with their number; the simulator's
 * lines and the recording's that carry a text excepted).
 * setLinkMessageHandler() hands the lines to the program instead;
 * setLinkMessages(0) silences them. Nothing else is printed; setters and
 * getters print nothing.
 */
#ifndef QUIBOLINK_H
#define QUIBOLINK_H

/** @defgroup version Version and variant
 * The build reads the version from the three macros below.
 * @{ */

/** Major version of this header; quibolinkVersion() gives the loaded
 * library's. */
#define QUIBOLINK_VERSION_MAJOR 1
/** Minor version of this header. */
#define QUIBOLINK_VERSION_MINOR 1
/** Patch version of this header. */
#define QUIBOLINK_VERSION_PATCH 0
/** The three in one number that grows with each release, for tests in the
 * preprocessor: MAJOR * 10000 + MINOR * 100 + PATCH (1.2.3 is 10203), e.g.
 * `#if QUIBOLINK_VERSION_NUMBER >= 10100`. */
#define QUIBOLINK_VERSION_NUMBER \
  (QUIBOLINK_VERSION_MAJOR * 10000 + QUIBOLINK_VERSION_MINOR * 100 + QUIBOLINK_VERSION_PATCH)
/** @} */

/** @defgroup sizes Sizes
 * @{ */

/** Robots the table holds. */
#define QUIBO_MAX_ROBOTS 100
/** Proximity sensors per robot, numbered 0..7 around the body: 0 and 7 look
 * ahead (15 degrees right and left of the heading), 1 front-right (45), 2
 * right (90), 3 back-right (150), 4 back-left, 5 left, 6 front-left. */
#define QUIBO_PROXIMITY_SENSORS 8
/** Ground sensors per robot, under the front of the body, from left to right:
 * 0 left, 1 front-left, 2 front-right, 3 right. */
#define QUIBO_GROUND_SENSORS 4
/** @} */

/** @defgroup flags Flag bits
 * The first and second flags byte of a robot (flags[0] and flags[1] of
 * setCompletePacket() and sendMessageToRobot(), getFlagTX()) and its status
 * byte (getFlagRX()). The per-bit setters below set and clear the same bits.
 * Bits not named here are sent as given but mean nothing to the library.
 * @{ */

/** First flags byte: back IR emitter on. */
#define QUIBO_FLAG1_BACK_IR 0x01
/** First flags byte: front IR emitters on. */
#define QUIBO_FLAG1_FRONT_IRS 0x02
/** First flags byte: TV-remote receiver on. */
#define QUIBO_FLAG1_TV_REMOTE 0x04
/** First flags byte: sleep. enableSleep() also makes the library send the
 * robot's short sleeping command; given in a complete command the bit goes
 * out in the normal command. */
#define QUIBO_FLAG1_SLEEP 0x08
/** First flags byte: calibrate the proximity, ground and accelerometer
 * sensors. calibrateSensors() sends it in the next three packets of the robot
 * that leave. Given in a complete command it starts no request of its own:
 * the robot's count of packets that carried it goes on where it stands, and
 * the library clears the bit once that count is above 2. So it goes out in
 * one packet after an earlier request has ended, in three on a robot that
 * never had one, and in what is left of a request under way; left out, it
 * ends that request. */
#define QUIBO_FLAG1_CALIBRATE_SENSORS 0x10
/** First flags byte: on-board obstacle avoidance. */
#define QUIBO_FLAG1_OBSTACLE_AVOIDANCE 0x40
/** First flags byte: on-board cliff avoidance (no driving off the edge). */
#define QUIBO_FLAG1_CLIFF_AVOIDANCE 0x80
/** Second flags byte: restart the odometry at 0 (see
 * startOdometryCalibration()), sent in three packets from the setter and, in
 * a complete command, as QUIBO_FLAG1_CALIBRATE_SENSORS is. */
#define QUIBO_FLAG2_CALIBRATE_ODOMETRY 0x01

/** Status byte: the robot is charging. */
#define QUIBO_STATUS_CHARGING 0x01
/** Status byte: the robot's button is pressed. */
#define QUIBO_STATUS_BUTTON 0x02
/** Status byte: the battery is charged. */
#define QUIBO_STATUS_CHARGED 0x04

/** Small-LED mask: bit n lights small LED n (0..7); all eight. */
#define QUIBO_SMALL_LEDS_ALL 0xFF
/** @} */

/** Marks the exported functions: default visibility on ELF, dllexport while
 * the library is built and dllimport for its users on Windows. */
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

/** @addtogroup version
 * @{ */

/** The library's version, "MAJOR.MINOR.PATCH", the same as the
 * QUIBOLINK_VERSION_ macros of the header it was built with. */
QUIBOLINK_API const char *quibolinkVersion(void);
/** Which library this is.
 * @returns 1 in the simulator variant of the library (simulated base station
 * and robots), 0 in the library that drives the real base station. */
QUIBOLINK_API int quibolinkIsSimulator(void);

/** @} */

/** @defgroup stations Base stations
 * @{ */

/** One base station present (USB 1915:0101). */
typedef struct QuiboBaseStation {
  char path[32];   /**< USB bus and port path, e.g. "1-4.2": stays the same
                        while the base station stays in the same port */
  char serial[64]; /**< its serial number, "" when it has none */
} QuiboBaseStation;
/** Fills up to maxStations entries, in the order the system lists them. Any
 * time, from any thread.
 * @returns how many base stations are present (may be more than
 * maxStations), or -1 when they cannot be listed. */
QUIBOLINK_API int listBaseStations(QuiboBaseStation *stations, int maxStations);
/** Makes the next start open this base station: id is its path or its serial
 * number (NULL or "": the first one found). The link waits for one that is
 * not present, as for an absent base station, and opens it when it appears;
 * a reconnect opens the one that its start chose again, whatever was
 * selected since.
 * @returns 0, or -1 when id is longer than any path or serial number
 * (nothing changed). */
QUIBOLINK_API int selectBaseStation(const char *id);

/** @} */

/** @defgroup link Link: start, stop, pause, quality
 * @{ */

/** Stores the numRobots addresses (robots 0..numRobots-1), opens the base
 * station, then starts the communication thread, whose first exchange serves
 * the first four of them. Called while the link is up,
 * it first takes the link down and then starts it afresh. When no base
 * station could be opened ("Could not find/open device") the link is up all
 * the same and its thread waits for the base station, which it opens as soon
 * as it appears; likewise for one that another program holds
 * (QUIBO_LINK_BUSY), claimed as soon as that program lets go. Each start
 * begins a fresh statistics window. */
QUIBOLINK_API void startCommunication(const int *robotAddr, int numRobots);
/** Ends the communication thread, waits for its end, then closes the base
 * station. A transfer under way is cancelled, so it returns within a few
 * milliseconds even while the base station hangs. Harmless when the link is
 * down. The robot table is kept. */
QUIBOLINK_API void stopCommunication(void);
/** Pauses the exchanges from the next one on. Returns once no command packet
 * is being built, so that writes made until the resume reach only packets
 * built after it; an exchange already under way still completes. Each thread
 * holds one pause at most: a second call from a thread that holds one changes
 * nothing. A thread that ends while it holds a pause gives it back. */
QUIBOLINK_API void stopTransferData(void);
/** Ends this thread's pause (one call ends it, however many stopTransferData()
 * calls took it); exchanges go on once no thread holds one. Nothing for a
 * thread that holds none. */
QUIBOLINK_API void resumeTransferData(void);
/** Link quality in percent of replies received over the last closed 5 s
 * window, 0.0..100.0: 100.0 before the robot's first window has closed
 * (after each start, for every robot, whatever the last run counted; or after
 * it joined the robots in use), 0.0 while the link is up without a base
 * station, and 0.0 for a window in which no exchange could be made (the base
 * station away all along). With G groups of robots a robot is served in one
 * exchange out of G, so a robot that never answers reads about 100 - 100/G.
 * @returns the quality, or -1.0 for an absent address. */
QUIBOLINK_API double getRFQuality(int robotAddr);

#define QUIBO_PACING_SPIN 0    /**< poll the clock: the default */
#define QUIBO_PACING_LOW_CPU 1 /**< sleep until shortly before */
/** How the communication thread waits between exchanges, for the same
 * pacing either way: QUIBO_PACING_SPIN (the default) polls the clock and
 * keeps a processor busy; QUIBO_PACING_LOW_CPU sleeps until shortly before
 * each exchange and takes a few percent of a processor. The mode also sets
 * how the delivery waits wait (polling, or sleeping until the exchange that
 * delivers). Other values are ignored. Any time, from any thread. How the
 * modes and setLinkPriority() combine: docs/link-thread.md. */
QUIBOLINK_API void setPacingMode(int mode);

/** Real-time priority of the communication thread: 0 (the default) asks for
 * nothing (the thread keeps the scheduling it started with, normally the
 * normal scheduler), 1..99 asks for SCHED_FIFO at that priority. The thread
 * asks when it starts, and from its next exchange on when the link is up;
 * other values are ignored. Where the process may not have it (no
 * CAP_SYS_NICE and RLIMIT_RTPRIO below the priority, or not Linux) the
 * thread keeps its scheduling, the start goes on as always, and the library
 * prints "real-time priority N not allowed: the link thread keeps its
 * priority" once for that priority. QuiboLinkStats.linkPriority tells the
 * priority in force. A user gets real-time priority without root through
 * RLIMIT_RTPRIO, e.g. the limits file that comes with the library (see the
 * README). Any time, from any thread. */
QUIBOLINK_API void setLinkPriority(int priority);

/** The command deadline: a robot in use whose command no setter, complete
 * command or sendMessageToRobot() has changed for more than ms milliseconds
 * gets wheel speeds 0 in the table (LEDs and flags kept), once, until its
 * command is set again; so a program that hangs, or stops attending to a
 * robot, does not leave it driving. 0 (the default) turns it off; negative
 * values are ignored. The thread checks each robot as it serves it, so the
 * wheels stop within one round of the groups (4 ms with up to 4 robots,
 * 100 ms with 100) after the deadline; time counts from the last change the
 * thread saw, also one made before the deadline was set. Any time, from any
 * thread; QuiboLinkStats.commandTimeoutMs tells the value in force. */
QUIBOLINK_API void setCommandTimeout(int ms);

/** Records every exchange of the link from now on to a pcap file at path,
 * which Wireshark and tshark open as USB traffic of device 1915:0101; the
 * dissector tools/wireshark/quibolink.lua decodes the robots' packets in it
 * (docs/recording.md). The file is created, or emptied, at once; its first
 * records give the library's version and the robots in use, again at each
 * start of the link. The recording goes on across stops and starts of the
 * link until setLinkRecording(NULL) ends it (every exchange so far written,
 * the file closed), another path replaces it, or the process ends; after
 * stopCommunication() the file holds every exchange up to the stop. The
 * communication thread only copies each exchange into a buffer, which a
 * thread of the library's own writes to the file: exchanges the writer could
 * not keep up with are dropped and counted (QuiboLinkStats.recordingDropped,
 * and the line "link recording: N packets dropped: the writer fell behind",
 * at most once a second); a write that fails ends the recording ("link
 * recording: writing 'PATH' failed: REASON; the recording ends here") and
 * the link goes on. QUIBO_RECORD=path in the environment starts a recording
 * at the process's first start of the link, unless one is on, so that an
 * unchanged program is recorded. A child process of fork() records only
 * once it calls this itself. Any time, from any thread, one call at a time
 * (they serialise); not from a message handler.
 * @returns 0; -1 when the file cannot be created, or this build of the
 * library cannot record (built without libpcap), with the reason as one of
 * the library's lines ("link recording: cannot record to 'PATH': REASON").
 * NULL returns 0. */
QUIBOLINK_API int setLinkRecording(const char *path);

/** 0 silences the library's own lines (see "What the library prints"
 * above), 1 (the default) prints them or hands them to the message handler.
 * Any time, from any thread. */
QUIBOLINK_API void setLinkMessages(int on);

/** Takes one of the library's lines (see "What the library prints" above):
 * line is its text without the line end, valid during the call only; stream
 * is 1 for a line of standard output, 2 for one of standard error; context
 * is the pointer given with the handler. */
typedef void (*QuiboMessageHandler)(const char *line, int stream, void *context);
/** Hands every line the library would print to handler instead, after the
 * same limit on repeats; NULL (the default) prints them again. The
 * communication thread never runs the handler: its lines are handed over in
 * order by a thread of the library's own ("quibolink-lines"), through a queue
 * of 32 whose oldest line goes when it is full ("N lines dropped" then tells
 * how many); other lines come on the thread that made them (a start's and a
 * stop's before that call returns). So calls may come from several threads,
 * never with a lock held that a function the handler may call takes; it may
 * call every function except startCommunication, stopCommunication,
 * openRobotComm, closeRobotComm, stopTransferData, resumeTransferData,
 * waitForUpdate, sendMessageToRobot and setLinkRecording. The handler and its
 * context are replaced together; setLinkMessageHandler returns once no call
 * of the previous handler runs, so that its context may then be freed (from
 * inside a handler it returns at once). Any time, from any thread. Which
 * lines come on which thread: docs/link-thread.md. */
QUIBOLINK_API void setLinkMessageHandler(QuiboMessageHandler handler, void *context);

/** @} */

/** @defgroup linkstate Link state and counters
 * @{ */

#define QUIBO_LINK_DOWN 0    /**< never started, or stopped */
#define QUIBO_LINK_WAITING 1 /**< up, waiting for a base station not yet held */
#define QUIBO_LINK_RUNNING 2 /**< exchanging with the base station */
#define QUIBO_LINK_PAUSED 3  /**< up with a base station, paused by stopTransferData() */
#define QUIBO_LINK_LOST 4    /**< the base station went away: reconnecting */
/** up, the base station is there but another program holds it (its
 * interface cannot be claimed): claiming again every 250 ms */
#define QUIBO_LINK_BUSY 5
/** The link's state: one of the QUIBO_LINK_ values; QUIBO_LINK_DOWN in a
 * child process of fork() until it starts the link itself. */
QUIBOLINK_API int getLinkState(void);

/** Counters of the link since the library was loaded. Set size to
 * sizeof(QuiboLinkStats) before the call: the library fills each whole field
 * that fits in it and writes nothing else (no part of a field, no padding),
 * so the struct can grow. */
typedef struct QuiboLinkStats {
  uint32_t size;                /**< sizeof(QuiboLinkStats), set by the caller */
  uint64_t exchanges;           /**< exchanges made, failed ones included */
  uint64_t sendsFailed;         /**< command packets that could not be sent */
  uint64_t receivesFailed;      /**< reply packets that failed or came short */
  uint64_t repliesLost;         /**< reply slots of robots in use without a report */
  uint64_t reconnects;          /**< times the base station was held again
                                   after it went away */
  uint64_t usSinceGoodExchange; /**< since the last exchange whose send and
                                   receive both worked; UINT64_MAX before one */
  double exchangeRate;          /**< exchanges per second over the last closed
                                   5 s window (0 before the first) */
  int32_t linkPriority;         /**< the communication thread's real-time
                                   priority in force (SCHED_FIFO or SCHED_RR),
                                   0 under the normal scheduler and while no
                                   thread runs (see setLinkPriority()) */
  uint32_t commandTimeoutMs;    /**< the command deadline in force, 0 for none
                                   (see setCommandTimeout()) */
  uint64_t recordingDropped;    /**< packets that recordings dropped, their
                                   writer behind (see setLinkRecording()) */
} QuiboLinkStats;
/** Fills stats.
 * @returns 0, or -1 (nothing written) when stats is null or its size holds no
 * whole field. */
QUIBOLINK_API int getLinkStats(QuiboLinkStats *stats);

/** The five kinds of report a robot sends, one per reply, in turn: each
 * refreshes only its own fields (below), the others keep their last values. */
#define QUIBO_REPORT_PROXIMITY 3         /**< proximity 0..3, 5..7; status byte */
#define QUIBO_REPORT_GROUND 4            /**< ground; proximity 4; acc X, Y; TV remote */
#define QUIBO_REPORT_PROXIMITY_AMBIENT 5 /**< ambient proximity 0..3, 5..7; selector */
#define QUIBO_REPORT_GROUND_AMBIENT 6    /**< ambient ground, proximity 4; acc Z; battery */
#define QUIBO_REPORT_ODOMETRY 7          /**< motor steps; odometry */

/** Counters of one robot since it joined the robots in use at its place in
 * the list. Set size as for QuiboLinkStats. reports, usSinceReport and
 * lastReportType are read together: they tell of the same last report. */
typedef struct QuiboRobotStats {
  uint32_t size;              /**< sizeof(QuiboRobotStats), set by the caller */
  uint64_t reports;           /**< reply slots that were a report */
  uint64_t repliesLost;       /**< reply slots without a report */
  uint64_t usSinceReport;     /**< since its last report; UINT64_MAX before one */
  uint64_t deliveryLatencyUs; /**< from the reset of its last completed delivery
                                 (waitForUpdate, resetMessageIsSentFlag) to
                                 delivered; 0 before one */
  uint32_t lastReportType;    /**< reply type of its last report: a QUIBO_REPORT_*
                                 kind, 8..255 for one of no known layout (no
                                 field changed); 0 before one */
} QuiboRobotStats;
/** Fills stats.
 * @returns 0, or -1 (nothing written) for an absent address, a null stats or
 * a size that holds no whole field. */
QUIBOLINK_API int getRobotStats(int robotAddr, QuiboRobotStats *stats);

/** @} */

/** @defgroup waiting Waiting for the link instead of polling
 * @{ */

/** A descriptor for poll(), epoll or an event loop (asyncio's add_reader, a
 * GUI's file watch) that becomes readable after each exchange that decoded
 * at least one report or moved a delivery state (see waitForUpdate()), at
 * each change of the robots in use or of a place's address (a delivery wait
 * for a robot that left ends then), and at each change of what
 * getLinkState() reads; the program reads its 8 bytes
 * (a count of events, at least 1) to clear it. It is an eventfd, opened
 * non-blocking: a read with nothing new fails with EAGAIN. The same one on
 * every call, made by the first and open until the process ends; the
 * communication thread writes it at most once per exchange and never waits
 * for the reader, so a program that stops reading holds nothing up. -1 on
 * systems other than Linux, and when no descriptor can be made (the
 * process's limit of open files). In a child process of fork() the parent's
 * is closed, and the child's first call makes one of its own. Any thread. */
QUIBOLINK_API int getLinkEventFd(void);
/** Waits until more than seen exchanges have been made and returns how many
 * have (QuiboLinkStats.exchanges: failed ones included, each counted here
 * once it is done and its reports are in the table). Returns at once when
 * there already are more. On time-out (more than timeoutUs microseconds; 0:
 * no wait), or when the link is stopped meanwhile, returns the count as it
 * stands, which is then seen or less. Pass the last result as seen to wait
 * for the next exchange, 0 the first time. Sleeps meanwhile in either pacing
 * mode; without a base station, while paused and with the link down no
 * exchange comes, and the wait times out. Any thread, every system. */
QUIBOLINK_API unsigned long long waitForExchange(unsigned long long seen, unsigned int timeoutUs);

/** @} */

/** @defgroup addresses Addresses
 * @{ */

/** Stores an address at a robot index (0..99; others ignored); the number of
 * robots in use is not changed. The radio carries the low 16 bits of an
 * address. */
QUIBOLINK_API void setRobotAddress(int robotIndex, int robotAddr);
/** Stores numRobots addresses at indices 0.., then makes numRobots the number
 * of robots in use. Robots beyond the new count receive no further command
 * and keep what they last received: stop them first. */
QUIBOLINK_API void setRobotAddresses(const int *robotAddr, int numRobots);
/** Robot index of the first robot in use with this address, or -1. */
QUIBOLINK_API int getIdFromAddress(int robotAddr);
/** The number of robots in use, 0..100: as the last setRobotAddresses() or
 * startCommunication() made it (4 after openRobotComm(), 1 after
 * sendMessageToRobot()). */
QUIBOLINK_API int getNumRobots(void);

/** @} */

/** @defgroup commands Commands
 * Setters store and return; -127..127 speeds, 0..100 LED levels.
 * @{ */

/** Wheel speed, -127..127, positive forward (-128 is sent with magnitude 0).
 * One unit turns the wheel at 10 motor steps per second, about 1.25 mm/s of
 * travel, so 127 is about 159 mm/s. */
QUIBOLINK_API void setLeftSpeed(int robotAddr, signed char speed);
/** Right wheel speed, as setLeftSpeed(). */
QUIBOLINK_API void setRightSpeed(int robotAddr, signed char speed);
/** Both wheel speeds, as setLeftSpeed(), in one indivisible store: every
 * command packet carries either both old speeds or both new ones. Two
 * setters one after the other may leave a packet with the new left speed
 * and the old right one in between, and a robot alternating between
 * opposite pairs would drift. setCompletePacket() stores its two speeds the
 * same way. */
QUIBOLINK_API void setSpeeds(int robotAddr, signed char left, signed char right);
/** RGB LED level of one colour, 0 (off) ..100 (full); larger values are
 * stored as 100. */
QUIBOLINK_API void setRed(int robotAddr, unsigned char value);
/** Green LED level, as setRed(). */
QUIBOLINK_API void setGreen(int robotAddr, unsigned char value);
/** Blue LED level, as setRed(). */
QUIBOLINK_API void setBlue(int robotAddr, unsigned char value);
/** Small LED led (0..7) on when state != 0, off when 0; other led numbers
 * change nothing. */
QUIBOLINK_API void setSmallLed(int robotAddr, int led, int state);
/** All eight small LEDs on. */
QUIBOLINK_API void turnOnSmallLeds(int robotAddr);
/** All eight small LEDs off. */
QUIBOLINK_API void turnOffSmallLeds(int robotAddr);
/** Front IR emitters on (QUIBO_FLAG1_FRONT_IRS). */
QUIBOLINK_API void turnOnFrontIRs(int robotAddr);
/** Front IR emitters off. */
QUIBOLINK_API void turnOffFrontIRs(int robotAddr);
/** Back IR emitter on (QUIBO_FLAG1_BACK_IR). */
QUIBOLINK_API void turnOnBackIR(int robotAddr);
/** Back IR emitter off. */
QUIBOLINK_API void turnOffBackIR(int robotAddr);
/** Front and back IR emitters on. */
QUIBOLINK_API void turnOnAllIRs(int robotAddr);
/** Front and back IR emitters off. */
QUIBOLINK_API void turnOffAllIRs(int robotAddr);
/** TV-remote receiver on (QUIBO_FLAG1_TV_REMOTE). */
QUIBOLINK_API void enableTVRemote(int robotAddr);
/** TV-remote receiver off. */
QUIBOLINK_API void disableTVRemote(int robotAddr);
/** Sleep: replaces the first flags byte by QUIBO_FLAG1_SLEEP alone (IR
 * emitters, TV remote, avoidance and a pending calibration go off), and sends
 * the robot only that byte and its address until disableSleep(). */
QUIBOLINK_API void enableSleep(int robotAddr);
/** Clears the sleep bit only; what enableSleep() cleared stays off. */
QUIBOLINK_API void disableSleep(int robotAddr);
/** On-board obstacle avoidance on (QUIBO_FLAG1_OBSTACLE_AVOIDANCE). */
QUIBOLINK_API void enableObstacleAvoidance(int robotAddr);
/** On-board obstacle avoidance off. */
QUIBOLINK_API void disableObstacleAvoidance(int robotAddr);
/** On-board cliff avoidance on (QUIBO_FLAG1_CLIFF_AVOIDANCE). */
QUIBOLINK_API void enableCliffAvoidance(int robotAddr);
/** On-board cliff avoidance off. */
QUIBOLINK_API void disableCliffAvoidance(int robotAddr);
/** Requests a sensor calibration (proximity, ground, accelerometer), sent in
 * the next three command packets of the robot that leave. Calibrate with
 * nothing near the robot. */
QUIBOLINK_API void calibrateSensors(int robotAddr);
/** Requests an odometry restart (position and orientation to 0 where the
 * robot stands), sent in the next three command packets of the robot that
 * leave. A sleeping robot's packets do not carry it: it waits until the
 * robot wakes. */
QUIBOLINK_API void startOdometryCalibration(int robotAddr);
/** Both flags bytes to 0; the sleep state and the counters are kept. */
QUIBOLINK_API void resetFlagTX(int robotAddr);
/** Left wheel speeds of all robots in use, element i for robot i (the
 * order of the address list). */
QUIBOLINK_API void setLeftSpeedForAll(const signed char *speed);
/** Right wheel speeds of all robots in use, as setLeftSpeedForAll(). */
QUIBOLINK_API void setRightSpeedForAll(const signed char *speed);
/** Red LED levels of all robots in use, element i for robot i; elements
 * above 100 are first lowered to 100 in the caller's array. */
QUIBOLINK_API void setRedForAll(unsigned char *value);
/** Green LED levels of all robots in use, as setRedForAll(). */
QUIBOLINK_API void setGreenForAll(unsigned char *value);
/** Blue LED levels of all robots in use, as setRedForAll(). */
QUIBOLINK_API void setBlueForAll(unsigned char *value);
/** Requests a sensor calibration of every robot in use. */
QUIBOLINK_API void calibrateSensorsForAll(void);

/** @} */

/** @defgroup queries Queries (latest decoded values; -1 for an absent address)
 * @{ */

/** One proximity sensor (0..7, see QUIBO_PROXIMITY_SENSORS); -1 also for a
 * sensor number out of range. 0 with nothing near, rising as an obstacle
 * comes within about 6 cm, about 3000 when touching (plus an offset of up
 * to about 60 until calibrateSensors()). */
QUIBOLINK_API int getProximity(int robotAddr, int sensor);
/** Ambient reading of one proximity sensor (the room's own infrared light),
 * as getProximity(). */
QUIBOLINK_API int getProximityAmbient(int robotAddr, int sensor);
/** One ground sensor (0..3, see QUIBO_GROUND_SENSORS); -1 also for a sensor
 * number out of range. About 900 on a light floor, about 180 on a dark
 * line, near 0 over a void (the table's edge). */
QUIBOLINK_API int getGround(int robotAddr, int sensor);
/** Ambient reading of one ground sensor, as getGround(). */
QUIBOLINK_API int getGroundAmbient(int robotAddr, int sensor);
/** Raw battery reading, 780 (empty) ..934 (full) and above; also updates the
 * value of getBatteryPercent(). */
QUIBOLINK_API int getBatteryAdc(int robotAddr);
/** Battery level 0..100 as of the last getBatteryAdc() call (0 before). */
QUIBOLINK_API int getBatteryPercent(int robotAddr);
/** Accelerometer X axis, -32768..32767, 64 per g: standing flat a robot
 * reads X 0, Y 0, Z 64. */
QUIBOLINK_API int getAccX(int robotAddr);
/** Accelerometer Y axis, as getAccX(). */
QUIBOLINK_API int getAccY(int robotAddr);
/** Accelerometer Z axis (64 standing flat), as getAccX(). */
QUIBOLINK_API int getAccZ(int robotAddr);
/** Tilt direction 0..359 degrees from the X and Y axes (see
 * computeVerticalAngle()). */
QUIBOLINK_API int getVerticalAngle(int robotAddr);
/** Selector position, 0..255. */
QUIBOLINK_API int getSelector(int robotAddr);
/** Last TV-remote command received, 0..255. */
QUIBOLINK_API int getTVRemoteCommand(int robotAddr);
/** Odometry orientation in whole degrees, -180..180, counterclockwise
 * positive, 0 along the heading at the last odometry restart. */
QUIBOLINK_API int getOdomTheta(int robotAddr);
/** Odometry position x in mm, -32768..32767, from where the robot stood at
 * the last odometry restart, along its heading then. */
QUIBOLINK_API int getOdomXpos(int robotAddr);
/** Odometry position y in mm, to the robot's left at the last restart, as
 * getOdomXpos(). */
QUIBOLINK_API int getOdomYpos(int robotAddr);
/** Motor step count of the left wheel since the robot started, 8 steps per
 * mm of travel, counting down when the wheel turns backward. */
QUIBOLINK_API int getLeftMotSteps(int robotAddr);
/** Motor step count of the right wheel, as getLeftMotSteps(). */
QUIBOLINK_API int getRightMotSteps(int robotAddr);
/** Status byte, 0..255: QUIBO_STATUS_CHARGING, QUIBO_STATUS_BUTTON,
 * QUIBO_STATUS_CHARGED. */
QUIBOLINK_API int getFlagRX(int robotAddr);
/** Flags byte being sent: which 0 = first, 1 = second (QUIBO_FLAG1_...,
 * QUIBO_FLAG2_...); -1 for another which. */
QUIBOLINK_API int getFlagTX(int robotAddr, int which);
/** Whether the robot is charging (QUIBO_STATUS_CHARGING).
 * @returns 1 while it is, else 0; 0 for an absent address. */
QUIBOLINK_API int robotIsCharging(int robotAddr);
/** Whether the robot's button is pressed (QUIBO_STATUS_BUTTON).
 * @returns 1 while it is, else 0; 0 for an absent address. */
QUIBOLINK_API int buttonIsPressed(int robotAddr);
/** Whether the battery is charged (QUIBO_STATUS_CHARGED).
 * @returns 1 when it is, else 0; 0 for an absent address. */
QUIBOLINK_API int robotIsCharged(int robotAddr);
/** The 8 proximity readings of one robot, sensor 0 first; dst is untouched
 * for an absent address. */
QUIBOLINK_API void getAllProximity(int robotAddr, int *dst);
/** The 8 ambient proximity readings of one robot, as getAllProximity(). */
QUIBOLINK_API void getAllProximityAmbient(int robotAddr, int *dst);
/** The 4 ground readings of one robot, sensor 0 first; dst is untouched
 * for an absent address. */
QUIBOLINK_API void getAllGround(int robotAddr, int *dst);
/** The 4 ambient ground readings of one robot, as getAllGround(). */
QUIBOLINK_API void getAllGroundAmbient(int robotAddr, int *dst);
/** The 8 proximity readings of each robot in use, robot by robot (8 ints
 * per robot). */
QUIBOLINK_API void getAllProximityFromAll(int *dst);
/** The 8 ambient proximity readings of each robot in use, as
 * getAllProximityFromAll(). */
QUIBOLINK_API void getAllProximityAmbientFromAll(int *dst);
/** The 4 ground readings of each robot in use, robot by robot (4 ints
 * per robot). */
QUIBOLINK_API void getAllGroundFromAll(int *dst);
/** The 4 ambient ground readings of each robot in use, as
 * getAllGroundFromAll(). */
QUIBOLINK_API void getAllGroundAmbientFromAll(int *dst);
/** Angle 0..359 whole degrees of the vector (x, y), 0 along +y, 90 along
 * +x. */
QUIBOLINK_API int computeVerticalAngle(int x, int y);

/** @} */

/** @defgroup delivery Complete commands and delivery
 * @{ */

/** Delivery state back to "reset". */
QUIBOLINK_API void resetMessageIsSentFlag(int robotAddr);
/** Whether the robot's commands are delivered since the last reset (two
 * command packets sent and a report back, see waitForUpdate()).
 * @returns 1 once they are, else 0; -1 for an absent address. */
QUIBOLINK_API signed char messageIsSent(int robotAddr);
/** Every command field of one robot at once, stored unchanged (no LED limit);
 * flags points to the first and second flags byte (QUIBO_FLAG1_...,
 * QUIBO_FLAG2_...; for how long a calibration bit goes out, see
 * QUIBO_FLAG1_CALIBRATE_SENSORS), smallLeds is a mask (bit n: small LED n). */
QUIBOLINK_API void setCompletePacket(int robotAddr, unsigned char red, unsigned char green,
                                     unsigned char blue, const unsigned char *flags,
                                     signed char left, signed char right, unsigned char smallLeds);
/** The same for every robot in use, element i (flags 2i, 2i+1) for robot i,
 * and robot i's address last. */
QUIBOLINK_API void setCompletePacketForAll(const int *robotAddr, const unsigned char *red,
                                           const unsigned char *green, const unsigned char *blue,
                                           const unsigned char *flags, const signed char *left,
                                           const signed char *right,
                                           const unsigned char *smallLeds);
/** The command the table holds for one robot, field for field as
 * setCompletePacket() takes it. Set size as for QuiboLinkStats. */
typedef struct QuiboRobotCommand {
  uint32_t size;     /**< sizeof(QuiboRobotCommand), set by the caller */
  uint8_t red;       /**< red LED level as stored (0..100 from setRed()) */
  uint8_t green;     /**< green LED level, as red */
  uint8_t blue;      /**< blue LED level, as red */
  uint8_t flags[2];  /**< first and second flags byte, as getFlagTX() reads them
                          (a calibration request's bit while it lasts) */
  int8_t leftSpeed;  /**< left wheel speed, -128..127 as stored */
  int8_t rightSpeed; /**< right wheel speed, as leftSpeed */
  uint8_t smallLeds; /**< small-LED mask, bit n: small LED n */
} QuiboRobotCommand;
/** Fills command with the robot's wanted state as the table holds it, so
 * that a caller can change one field and give the rest back to
 * setCompletePacket() as it stands. The fields are read without a lock: a
 * setter called meanwhile shows in some of them.
 * @returns 0, or -1 (nothing written) for an absent address, a null command
 * or a size that holds no whole field. */
QUIBOLINK_API int getRobotCommand(int robotAddr, QuiboRobotCommand *command);
/** Resets the delivery state and waits until delivered. Delivered means that
 * two command packets built after the reset have left and a report of the
 * robot came back after the second, all while the robot stayed in use at its
 * place in the list; a packet that could not be sent, or a reply that failed
 * or came short, counts for nothing. 1 at once for an absent address, and 1
 * at once when,
 * during the wait, the robot leaves the robots in use or its place in the
 * list gets another address (by setRobotAddresses(), setRobotAddress(),
 * startCommunication(), or another thread's sendMessageToRobot()), also when
 * the change is undone before the wait looks again.
 * @returns 0 when delivered, 1 when more than us microseconds passed first or
 * the robot is not (or no longer) in use at its place. */
QUIBOLINK_API int waitForUpdate(int robotAddr, unsigned int us);
/** Makes the table this one robot (index 0) with this command, then waits as
 * waitForUpdate() does; only packets built from the whole command count. The
 * robots in use before are dropped: they receive no further command and keep
 * what they last received. To command one robot among several, use
 * setCompletePacket() and waitForUpdate() instead. Called by a thread that
 * holds a pause (stopTransferData()), it neither takes nor ends that pause:
 * the link stays paused, so the command cannot be delivered, and it returns 1
 * after its time-out.
 * @returns 0 when delivered, 1 as waitForUpdate() does, and 1 without writing
 * anything when flags is null. */
QUIBOLINK_API int sendMessageToRobot(int robotAddr, unsigned char red, unsigned char green,
                                     unsigned char blue, const unsigned char *flags,
                                     signed char left, signed char right, unsigned char smallLeds,
                                     unsigned int us);

/** @} */

/** @defgroup four Four-robot family (robots 0..3)
 * @{ */

/** Makes the table four robots long and starts the link without addresses;
 * store them with setRobotAddress(0..3, address). */
QUIBOLINK_API void openRobotComm(void);
/** Same as stopCommunication(). */
QUIBOLINK_API void closeRobotComm(void);
/** Left wheel speeds of robots 0..3 (4 elements), as setLeftSpeedForAll(). */
QUIBOLINK_API void setLeftSpeed4(const signed char *speed);
/** Right wheel speeds of robots 0..3, as setLeftSpeed4(). */
QUIBOLINK_API void setRightSpeed4(const signed char *speed);
/** Red LED levels of robots 0..3 (4 elements), as setRedForAll(). */
QUIBOLINK_API void setRed4(unsigned char *value);
/** Green LED levels of robots 0..3, as setRedForAll(). */
QUIBOLINK_API void setGreen4(unsigned char *value);
/** Blue LED levels of robots 0..3, as setRedForAll(). */
QUIBOLINK_API void setBlue4(unsigned char *value);
/** Requests a sensor calibration of robots 0..3. */
QUIBOLINK_API void calibrateSensors4(void);
/** Proximity readings of robots 0..3: 32 ints, robot by robot. */
QUIBOLINK_API void getAllProximity4(int *dst);
/** Ambient proximity readings of robots 0..3, as getAllProximity4(). */
QUIBOLINK_API void getAllProximityAmbient4(int *dst);
/** Ground readings of robots 0..3: 16 ints, robot by robot. */
QUIBOLINK_API void getAllGround4(int *dst);
/** Ambient ground readings of robots 0..3, as getAllGround4(). */
QUIBOLINK_API void getAllGroundAmbient4(int *dst);
/** Same as resetMessageIsSentFlag(). */
QUIBOLINK_API void resetTxFlag(int robotAddr);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* QUIBOLINK_H */
