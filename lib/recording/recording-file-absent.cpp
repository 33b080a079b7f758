// A build without libpcap (the Windows cross build) records nothing: every
// recording is refused with the reason.
#include <cstdio>

#include "recording-file.h"

bool openRecordingFile(const char *, char (&reason)[kReasonBytes]) {
  std::snprintf(reason, sizeof reason, "this build of the library records nothing (no libpcap)");
  return false;
}

void writeRecordingRecord(const uint8_t *, uint32_t, uint64_t) {}

bool flushRecordingFile(char (&)[kReasonBytes]) { return true; }

void closeRecordingFile() {}

void forgetRecordingFileAfterFork() {}
