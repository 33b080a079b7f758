// A recording's file through libpcap: pcap_dump_fopen on a stream of our
// own, so that the path is always a file name ("-" too), opened without
// blocking on a named pipe that has no reader.
#include <fcntl.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recording-file.h"
#include "usb-records.h"

namespace {

// The recording's own, between its start and its end.
pcap_t *dead = nullptr;
pcap_dumper_t *dumper = nullptr;
// Room for about half a second of records: flushed at every pass of the
// writer, a record is never split by a flush of the stream's own.
constexpr size_t kStreamBuffer = 1 << 16;

void because(char (&reason)[kReasonBytes], const char *text) {
  std::snprintf(reason, sizeof reason, "%s", text);
}

}  // namespace

bool openRecordingFile(const char *path, char (&reason)[kReasonBytes]) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    because(reason, std::strerror(errno));
    return false;
  }
  // Writes wait for a slow reader of a pipe: the writer thread's, never the link's.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *stream = fdopen(fd, "wb");
  if (!stream) {
    because(reason, std::strerror(errno));
    close(fd);
    return false;
  }
  setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
  dead = pcap_open_dead(kUsbLinkType, kMaxUsbRecordBytes);
  dumper = dead ? pcap_dump_fopen(dead, stream) : nullptr;
  if (!dumper) {
    because(reason, dead ? pcap_geterr(dead) : "libpcap cannot write this link type");
    if (dead) pcap_close(dead);
    dead = nullptr;
    std::fclose(stream);
    return false;
  }
  return true;
}

void writeRecordingRecord(const uint8_t *bytes, uint32_t length, uint64_t wallUs) {
  pcap_pkthdr header{};
  header.ts.tv_sec = static_cast<decltype(header.ts.tv_sec)>(wallUs / 1000000);
  header.ts.tv_usec = static_cast<decltype(header.ts.tv_usec)>(wallUs % 1000000);
  header.caplen = header.len = length;
  pcap_dump(reinterpret_cast<u_char *>(dumper), &header, bytes);
}

bool flushRecordingFile(char (&reason)[kReasonBytes]) {
  errno = 0;
  if (pcap_dump_flush(dumper) == 0 && !std::ferror(pcap_dump_file(dumper))) return true;
  because(reason, errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

void closeRecordingFile() {
  if (dumper) pcap_dump_close(dumper);
  if (dead) pcap_close(dead);
  dumper = nullptr;
  dead = nullptr;
}

void forgetRecordingFileAfterFork() {
  // Its stream's buffer holds the parent's records: closing it would write
  // them a second time. The descriptor stays open, unused.
  dumper = nullptr;
  dead = nullptr;
}
