// A recording's life (setLinkRecording(), QUIBO_RECORD) and its writer
// thread, which empties the ring into the file every 20 ms, so that the
// communication thread only ever copies.
#include "recording.h"

#include <pthread.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "after-fork.h"
#include "clock.h"
#include "link-state.h"
#include "messages.h"
#include "pacing.h"
#include "quibolink.h"
#include "recording-file.h"
#include "recording-ring.h"
#include "robot-table.h"
#include "usb-records.h"
#include "wake-word.h"

std::atomic<bool> recordingOn{false};

namespace {

constexpr uint64_t kWriterPassUs = 20000;
// Entries written between two flushes at most: about 37 KB, well within the
// stream's buffer, so that the stream never flushes in the middle of a
// record by itself and the file always ends at a whole one.
constexpr int kEntriesPerFlush = 128;
constexpr uint64_t kDropLineUs = 1000000;  // a drop line at most this often
constexpr uint64_t kStopWaitUs = 200000;
constexpr uint64_t kStopPollUs = 1000;
constexpr size_t kMaxPathBytes = 4096;

// A recording starts and ends under recordingMutex, and everything below
// that is not atomic changes only there; the writer reads what its start
// set before the writer ran.
std::mutex recordingMutex;
bool writerRunning = false;
pthread_t writer;
bool environmentTaken = false;  // QUIBO_RECORD, read at the process's first start
char path[kMaxPathBytes];
uint64_t wallAtStartUs = 0, monotonicAtStartUs = 0;
uint64_t droppedBeforeStart = 0;

// Set on the writer's own thread, for the one call it may not make.
thread_local bool onWriterThread = false;

std::atomic<bool> writerStop{false};
std::atomic<bool> writerFailed{false};  // the writer ended on a failed write
WakeWord writerWake{};
// Ring entries written and flushed; the writer's, the stop's wait reads.
std::atomic<uint64_t> writtenThrough{0};

uint64_t wallOf(uint64_t monotonicUs) {
  return wallAtStartUs + (monotonicUs - monotonicAtStartUs);  // unsigned: earlier stamps too
}

void write(const UsbRecord &record, uint64_t monotonicUs) {
  writeRecordingRecord(record.bytes, record.length, wallOf(monotonicUs));
}

// The version and the robots in use now.
void describeTheLink(uint64_t monotonicUs) {
  int32_t addresses[kMaxRobots];
  const int robots = static_cast<int>(robotsInUse());
  for (int i = 0; i < robots; ++i) {
    addresses[i] = addressOf(robotIdentity[i].load(std::memory_order_relaxed));
  }
  UsbRecord records[kMaxDescriptorRecords];
  const int n = describeLink(quibolinkVersion(), addresses, robots, wallOf(monotonicUs), records);
  for (int k = 0; k < n; ++k) write(records[k], monotonicUs);
}

void writeEntry(const RecordedExchange &e) {
  if (e.kind == RecordedKind::kLinkStart) {
    describeTheLink(e.completedUs);
    return;
  }
  UsbRecord record;
  commandSubmission(e.command, wallOf(e.submittedUs), record);
  write(record, e.submittedUs);
  replyCompletion(e.reply, e.receiveResult, wallOf(e.completedUs), record);
  write(record, e.completedUs);
}

void reportProblem(const char *format, const char *reason) {
  char detail[kMaxPathBytes + 2 * kReasonBytes];
  std::snprintf(detail, sizeof detail, format, path, reason);
  reportDetail(Message::RecordingProblem, detail);
}

// The drops of this recording, at once when they begin, then at most once a
// second while they go on, and at the end when more came since the last.
struct DropLines {
  uint64_t told = 0;
  uint64_t toldAtUs = 0;

  void tell(uint64_t now, bool last) {
    const uint64_t dropped = recordingPacketsDropped.load() - droppedBeforeStart;
    if (dropped <= told || (told > 0 && !last && now - toldAtUs < kDropLineUs)) return;
    report(Message::RecordingDropped, dropped > INT_MAX ? INT_MAX : static_cast<int>(dropped));
    told = dropped;
    toldAtUs = now;
  }
};

void *writeRecording(void *) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "quibolink-rec");
#endif
  onWriterThread = true;
  DropLines drops;
  for (;;) {
    const uint32_t seen = wakeWordSeen(writerWake);
    const bool last = writerStop.load();
    int unflushed = 0;
    char reason[kReasonBytes];
    bool written = true;
    for (const RecordedExchange *e = peekRecorded(); e && written; e = peekRecorded()) {
      writeEntry(*e);
      releaseRecorded();
      if (++unflushed == kEntriesPerFlush) {
        written = flushRecordingFile(reason);
        unflushed = 0;
      }
    }
    if (written && unflushed > 0) written = flushRecordingFile(reason);
    if (!written) {
      // The link goes on; what it exchanges from now on is not recorded.
      recordingOn.store(false);
      writerFailed.store(true);
      reportProblem("writing '%s' failed: %s; the recording ends here", reason);
      return nullptr;
    }
    writtenThrough.store(recordedReleased());
    const uint64_t now = monotonicMicros();
    drops.tell(now, last);
    if (last) return nullptr;
    sleepUntilBumped(writerWake, seen, now + kWriterPassUs);
  }
}

// With recordingMutex held.
void endRecording() {
  if (!writerRunning) return;
  recordingOn.store(false);
  writerStop.store(true);
  bumpWakeWord(writerWake);
  pthread_join(writer, nullptr);
  writerRunning = false;
  closeRecordingFile();
}

// With recordingMutex held, no recording on.
bool beginRecording(const char *to) {
  if (std::strlen(to) >= sizeof path) {
    reportDetail(Message::RecordingProblem, "cannot record to a path of more than 4095 bytes");
    return false;
  }
  std::snprintf(path, sizeof path, "%s", to);
  char reason[kReasonBytes];
  if (!openRecordingFile(path, reason)) {
    reportProblem("cannot record to '%s': %s", reason);
    return false;
  }
  monotonicAtStartUs = monotonicMicros();
  wallAtStartUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  discardRecorded();
  writtenThrough.store(recordedReleased());
  droppedBeforeStart = recordingPacketsDropped.load();
  writerStop.store(false);
  writerFailed.store(false);
  // The file is this thread's until the writer starts: a link that is up
  // already gets its first records now, a link that starts later at its start.
  if (linkUp.load()) describeTheLink(monotonicAtStartUs);
  recordingOn.store(true);
  if (pthread_create(&writer, nullptr, writeRecording, nullptr) != 0) {
    recordingOn.store(false);
    closeRecordingFile();
    reportProblem("cannot record to '%s': %s", "no thread for its writer");
    return false;
  }
  writerRunning = true;
  return true;
}

// A program that ends without ending its recording still leaves every
// exchange in the file. Not if another thread is starting or ending one
// right then: waiting for it could hang the exit.
struct EndAtExit {
  ~EndAtExit() {
    if (!recordingMutex.try_lock()) return;
    endRecording();
    recordingMutex.unlock();
  }
} endAtExit;

}  // namespace

void copyExchangeToRing(const unsigned char *command, const unsigned char *reply, int receiveResult,
                        uint64_t submittedUs) {
  if (submittedUs == 0) return;
  const uint64_t completedUs = monotonicMicros();
  RecordedExchange *e = claimRecorded(2);
  if (!e) return;
  e->kind = RecordedKind::kExchange;
  e->receiveResult = receiveResult;
  e->submittedUs = submittedUs;
  e->completedUs = completedUs;
  std::memcpy(e->command, command, kPacketBytes);
  std::memcpy(e->reply, reply, kPacketBytes);
  commitRecorded();
}

void recordLinkStart() {
  std::lock_guard lock(recordingMutex);
  if (!environmentTaken) {
    environmentTaken = true;
    const char *fromEnvironment = std::getenv("QUIBO_RECORD");
    // Begun here, it has described the link already.
    if (fromEnvironment && *fromEnvironment && !writerRunning) {
      beginRecording(fromEnvironment);
      return;
    }
  }
  if (!recordingOn.load()) return;
  // No thread exchanges yet: this is the ring's one producer now.
  RecordedExchange *e = claimRecorded(0);
  if (!e) return;
  e->kind = RecordedKind::kLinkStart;
  e->completedUs = monotonicMicros();
  commitRecorded();
}

void recordLinkStop() {
  if (!recordingOn.load()) return;
  const uint64_t pushed = recordedPushed();
  bumpWakeWord(writerWake);
  const uint64_t until = monotonicMicros() + kStopWaitUs;
  while (writtenThrough.load() < pushed && !writerFailed.load() && monotonicMicros() < until) {
    sleepForMicros(kStopPollUs);
  }
}

void recordingAfterFork() {
  unlockAfterFork(recordingMutex);
  recordingOn.store(false);
  writerRunning = false;
  environmentTaken = true;
  forgetRecordingFileAfterFork();
  forgetSleepersAfterFork(writerWake);
}

extern "C" int setLinkRecording(const char *to) {
  // From the writer itself (a message handler of its lines), the end would
  // wait for its own thread.
  if (onWriterThread) {
    reportDetail(Message::RecordingProblem,
                 "setLinkRecording() called from the recording's own thread: nothing changed");
    return -1;
  }
  std::lock_guard lock(recordingMutex);
  endRecording();
  if (!to) return 0;
  return beginRecording(to) ? 0 : -1;
}
