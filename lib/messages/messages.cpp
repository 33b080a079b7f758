// Every line the library prints goes through here, so that a failure that
// repeats 250 times a second shows as a line a second, and a program can
// silence them all or take them with a handler of its own.
#include "messages.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <thread>

#include "after-fork.h"
#include "clock.h"
#include "line-handoff.h"
#include "line-output.h"
#include "link-state.h"
#include "presence.h"
#include "quibolink.h"

namespace {

constexpr uint32_t kLinesPerSecond = 5;   // all lines together
constexpr uint64_t kHandlerPollUs = 200;  // a replacement waiting for a handler to return

struct Text {
  const char *format;  // one %d or one %s at most; no newline
  bool onStdout;
  bool transferFailure;  // a stop cancels transfers: not news then
};

// Indexed by Message.
constexpr Text kTexts[] = {
    {"libusb_init error %d", false, false},
    {"Could not find/open device", false, false},
    {"usb_claim_interface error %d", false, false},
    {"bulk write error %d", false, true},
    {"short write (%d)", false, true},
    {"bulk read error %d", false, true},
    {"short read (%d)", false, true},
    {"send error!", true, true},
    {"receive error!", true, true},
    {"Error creating thread", false, false},
    {"quibo-sim: %s", false, false},
    {"real-time priority %d not allowed: the link thread keeps its priority", false, false},
    {"link recording: %s", false, false},
    {"link recording: %d packets dropped: the writer fell behind", false, false},
};
constexpr int kMessages = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
static_assert(kMessages == static_cast<int>(Message::RecordingDropped) + 1);

// Per message, from whichever threads report it.
struct Slot {
  std::atomic<uint64_t> printedUs{kNever};
  std::atomic<uint64_t> repeats{0};  // held back since the last line of it
  std::atomic<int> value{INT_MIN};   // the number (or detail's hash) last reported
};
Slot slots[kMessages];

std::atomic<bool> enabled{true};

// The program's handler and its context, always replaced as a pair: a writer
// makes the sequence odd, stores both, then makes it even; a reader that
// finds it odd or changed reads both again.
std::atomic<uint32_t> handlerSequence{0};
std::atomic<QuiboMessageHandler> handlerFunction{nullptr};
std::atomic<void *> handlerContext{nullptr};
// Lines being handed to a handler (or printed) right now, so that a
// replacement can wait until the previous handler is no longer running.
std::atomic<uint32_t> linesInDelivery{0};
thread_local uint32_t linesInDeliveryHere = 0;  // this thread's share of them
thread_local bool insideHandler = false;
static_assert(std::atomic<QuiboMessageHandler>::is_always_lock_free);
static_assert(std::atomic<void *>::is_always_lock_free);

// A window of one second and the lines printed in it.
std::atomic<uint64_t> budgetStartUs{kNever};
std::atomic<uint32_t> budgetUsed{0};

struct Handler {
  QuiboMessageHandler function;
  void *context;
};

Handler currentHandler() {
  for (;;) {
    const uint32_t before = handlerSequence.load();
    const Handler h{handlerFunction.load(), handlerContext.load()};
    if (before % 2 == 0 && handlerSequence.load() == before) return h;
    std::this_thread::yield();  // a replacement is half done
  }
}

}  // namespace

bool takeLine(uint64_t now) {
  uint64_t start = budgetStartUs.load();
  if (start == kNever || now - start >= kRepeatUs) {
    if (budgetStartUs.compare_exchange_strong(start, now)) budgetUsed.store(0);
  }
  return budgetUsed.fetch_add(1) < kLinesPerSecond;
}

void deliverLine(bool onStdout, const char *text, uint64_t repeats) {
  if (!enabled.load()) return;
  constexpr int kSuffixRoom = 48;  // the count of repeats, the newline, the end
  char line[4352];
  int n = std::snprintf(line, sizeof line - kSuffixRoom, "%s", text);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - kSuffixRoom - 1) n = sizeof line - kSuffixRoom - 1;
  if (repeats > 0) {
    n += std::snprintf(line + n, kSuffixRoom - 2, " (repeated %llu times)",
                       static_cast<unsigned long long>(repeats));
  }
  // The communication thread's lines leave from the line thread.
  if (queueLinkLine(onStdout, line, n)) return;
  handOverLine(onStdout, line, n);
}

void handOverLine(bool onStdout, char *line, int n) {
  // Counted before the handler is read: a replacement that sees no line in
  // delivery knows that every later line reads the new handler.
  linesInDelivery.fetch_add(1);
  ++linesInDeliveryHere;
  const Handler handler = currentHandler();
  if (handler.function) {
    const bool outer = insideHandler;
    insideHandler = true;
    handler.function(line, onStdout ? 1 : 2, handler.context);
    insideHandler = outer;
  } else {
    line[n] = '\n';
    line[n + 1] = '\0';
    std::FILE *stream = onStdout ? stdout : stderr;
    std::fputs(line, stream);
    if (onStdout) std::fflush(stdout);
  }
  --linesInDeliveryHere;
  linesInDelivery.fetch_sub(1);  // this line's own count, and only it
}

namespace {

// Whether this report of the message is printed now; if so, how many reports
// were held back before it. A different number prints at once.
bool due(Slot &slot, int value, uint64_t now, uint64_t &heldBack) {
  const bool changed = slot.value.exchange(value) != value;
  uint64_t printed = slot.printedUs.load();
  if ((!changed && printed != kNever && now - printed < kRepeatUs) ||
      !slot.printedUs.compare_exchange_strong(printed, now) || !takeLine(now)) {
    slot.repeats.fetch_add(1);
    return false;
  }
  heldBack = slot.repeats.exchange(0);
  return true;
}

void emit(Message message, int value, const char *formatted) {
  const Text &text = kTexts[static_cast<int>(message)];
  if (text.transferFailure && stopRequested.load()) return;
  uint64_t heldBack = 0;
  if (!due(slots[static_cast<int>(message)], value, monotonicMicros(), heldBack)) return;
  // The number of repeats counts this one too.
  deliverLine(text.onStdout, formatted, heldBack > 0 ? heldBack + 1 : 0);
}

int hashOf(const char *s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return static_cast<int>(h & 0x7fffffff);
}

}  // namespace

void report(Message message, int value) {
  char line[160];
  std::snprintf(line, sizeof line, kTexts[static_cast<int>(message)].format, value);
  emit(message, value, line);
}

void reportDetail(Message message, const char *detail) {
  char line[4352];
  std::snprintf(line, sizeof line, kTexts[static_cast<int>(message)].format, detail);
  emit(message, hashOf(detail), line);
}

void flushHeldLines() {
  const uint64_t now = monotonicMicros();
  for (int m = 0; m < kMessages; ++m) {
    // A detail's text is not kept: only numbered lines can be told again.
    if (static_cast<Message>(m) == Message::SimulatorProblem ||
        static_cast<Message>(m) == Message::RecordingProblem) {
      continue;
    }
    Slot &slot = slots[m];
    const uint64_t heldBack = slot.repeats.exchange(0);  // taken once, whoever reports meanwhile
    if (heldBack == 0) continue;
    char line[160];
    std::snprintf(line, sizeof line, kTexts[m].format, slot.value.load());
    deliverLine(kTexts[m].onStdout, line, heldBack > 1 ? heldBack : 0);
    slot.printedUs.store(now);
  }
  tellPresenceAtStop(now);
}

void forgetMessages() {
  for (Slot &slot : slots) {
    slot.printedUs.store(kNever);
    slot.repeats.store(0);
    slot.value.store(INT_MIN);
  }
  budgetStartUs.store(kNever);
  budgetUsed.store(0);
  forgetPresence();
}

void messagesAfterFork() {
  // What the parent's link held back or queued is not the child's to tell.
  forgetMessages();
  lineHandoffAfterFork();
  // A replacement of the handler, or a line in delivery, on a thread that is
  // not here would hold up every later line or replacement for ever. A
  // handler half replaced is dropped (its function and context may not
  // match); the forking thread's own lines in delivery stay counted.
  const uint32_t sequence = handlerSequence.load();
  if (sequence % 2 != 0) {
    handlerFunction.store(nullptr);
    handlerContext.store(nullptr);
    handlerSequence.store(sequence + 1);
  }
  linesInDelivery.store(linesInDeliveryHere);
}

extern "C" {

void setLinkMessages(int on) { enabled.store(on != 0); }

void setLinkMessageHandler(QuiboMessageHandler handler, void *context) {
  // One replacement at a time: the one that makes the sequence odd.
  uint32_t sequence = handlerSequence.load();
  while (sequence % 2 != 0 || !handlerSequence.compare_exchange_weak(sequence, sequence + 1)) {
    if (sequence % 2 != 0) {
      std::this_thread::yield();
      sequence = handlerSequence.load();
    }
  }
  handlerFunction.store(handler);
  handlerContext.store(context);
  handlerSequence.store(sequence + 2);
  // From inside a handler this would wait for itself. Lines come a few a
  // second at most, so the wait ends soon after the previous handler returns.
  if (insideHandler) return;
  while (linesInDelivery.load() != 0) sleepForMicros(kHandlerPollUs);
}

}  // extern "C"
