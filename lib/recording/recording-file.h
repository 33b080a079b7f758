// The file of a recording: pcap, written through libpcap's dump functions
// where the build has libpcap (recording-file-pcap.cpp), refused where it
// has not (recording-file-absent.cpp). The recording alone calls these, one
// call at a time: its start and end, and its writer thread in between.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kReasonBytes = 256;

// Creates (or empties) the file at path; false with the reason when it
// cannot. A named pipe must have its reader already.
bool openRecordingFile(const char *path, char (&reason)[kReasonBytes]);
// One record, stamped wallUs (microseconds since 1970).
void writeRecordingRecord(const uint8_t *bytes, uint32_t length, uint64_t wallUs);
// Hands what was written to the system; false with the reason when a write
// failed (then or since the last flush).
bool flushRecordingFile(char (&reason)[kReasonBytes]);
void closeRecordingFile();
// In a child of fork(): the parent's file is the parent's; the child's copy
// of what was not yet written is forgotten, never written twice.
void forgetRecordingFileAfterFork();
