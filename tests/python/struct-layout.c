/* Prints the size of every structure of quibolink.h and the offset and size
 * of each of its fields, one per line, as the compiler lays them out:
 *   QuiboLinkStats 64
 *   QuiboLinkStats.exchanges 8 8
 * The Python package's tests hold its ctypes structures against these. */
#include <quibolink.h>
#include <stddef.h>
#include <stdio.h>

#define STRUCT(type) printf(#type " %zu\n", sizeof(type))
#define FIELD(type, field) \
  printf(#type "." #field " %zu %zu\n", offsetof(type, field), sizeof(((type *)0)->field))

int main(void) {
  STRUCT(QuiboBaseStation);
  FIELD(QuiboBaseStation, path);
  FIELD(QuiboBaseStation, serial);

  STRUCT(QuiboLinkStats);
  FIELD(QuiboLinkStats, size);
  FIELD(QuiboLinkStats, exchanges);
  FIELD(QuiboLinkStats, sendsFailed);
  FIELD(QuiboLinkStats, receivesFailed);
  FIELD(QuiboLinkStats, repliesLost);
  FIELD(QuiboLinkStats, reconnects);
  FIELD(QuiboLinkStats, usSinceGoodExchange);
  FIELD(QuiboLinkStats, exchangeRate);
  FIELD(QuiboLinkStats, linkPriority);
  FIELD(QuiboLinkStats, commandTimeoutMs);
  FIELD(QuiboLinkStats, recordingDropped);

  STRUCT(QuiboRobotStats);
  FIELD(QuiboRobotStats, size);
  FIELD(QuiboRobotStats, reports);
  FIELD(QuiboRobotStats, repliesLost);
  FIELD(QuiboRobotStats, usSinceReport);
  FIELD(QuiboRobotStats, deliveryLatencyUs);
  FIELD(QuiboRobotStats, lastReportType);

  STRUCT(QuiboRobotCommand);
  FIELD(QuiboRobotCommand, size);
  FIELD(QuiboRobotCommand, red);
  FIELD(QuiboRobotCommand, green);
  FIELD(QuiboRobotCommand, blue);
  FIELD(QuiboRobotCommand, flags);
  FIELD(QuiboRobotCommand, leftSpeed);
  FIELD(QuiboRobotCommand, rightSpeed);
  FIELD(QuiboRobotCommand, smallLeds);
  return 0;
}
