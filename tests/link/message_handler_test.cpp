// The program's message handler with the real communication thread: the
// communication thread's lines reach it on the library's line thread, so a
// handler that does not return holds up no exchange, other lines on the
// thread that produced them; it may call the library, and a replacement never
// pairs a handler with another's context and waits for a call under way.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "link-fixture.h"
#include "messages.h"

namespace linktest {
namespace {

struct Seen {
  std::string line;
  int stream;
  std::thread::id thread;
  std::string threadName;
  int robotsInUse, commandRed;
};

std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Recorder {
  std::mutex mutex;
  std::vector<Seen> seen;
  int robot;
};

// Calls the library from inside, as a program's handler may.
void recordAndCall(const char *line, int stream, void *context) {
  auto *recorder = static_cast<Recorder *>(context);
  QuiboRobotCommand command{};
  command.size = sizeof command;
  getRobotCommand(recorder->robot, &command);
  setRed(recorder->robot, 7);
  getLinkState();
  QuiboLinkStats stats{};
  stats.size = sizeof stats;
  getLinkStats(&stats);
  std::lock_guard lock(recorder->mutex);
  recorder->seen.push_back(
      {line, stream, std::this_thread::get_id(), threadName(), getNumRobots(), command.red});
}

class MessageHandler : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    forgetMessages();
  }
  void TearDown() override {
    Link::TearDown();
    setLinkMessageHandler(nullptr, nullptr);
  }
};

TEST_F(MessageHandler, LinkLinesComeOnTheLineThreadOthersOnTheirOwnAndTheHandlerMayCallTheLibrary) {
  const auto addrs = addressesFrom(0x7A00, 4);
  Recorder recorder;
  recorder.robot = addrs[2];
  setLinkMessageHandler(recordAndCall, &recorder);
  const QuickReturn r = quickReturnThenStop(addrs);
  ASSERT_TRUE(r.cameBack);
  EXPECT_EQ(r.out + r.err, "") << "every line to the handler";

  ASSERT_EQ(recorder.seen.size(), 2u);
  const Seen &gone = recorder.seen[0];
  EXPECT_EQ(gone.line, "base station gone");
  EXPECT_EQ(gone.stream, 2);
  EXPECT_NE(gone.thread, std::this_thread::get_id()) << "the communication thread's line";
  EXPECT_EQ(gone.threadName, "quibolink-lines") << "handed over by the line thread";
  EXPECT_EQ(gone.robotsInUse, 4);
  const Seen &returned = recorder.seen[1];
  EXPECT_EQ(returned.line, "base station back");
  EXPECT_EQ(returned.thread, std::this_thread::get_id()) << "held back until the stop";
  EXPECT_EQ(returned.commandRed, 7) << "the setter called in the handler before stored it";
}

std::atomic<bool> stuckEntered{false}, stuckRelease{false};

void stuckHandler(const char *, int, void *) {
  stuckEntered.store(true);
  pollUntil([] { return stuckRelease.load(); }, 20s);
}

// The communication thread's line ("base station gone") goes to a handler
// that does not return: the exchanges go on all the same.
TEST_F(MessageHandler, AHandlerThatDoesNotReturnHoldsUpNoExchange) {
  setLinkMessageHandler(stuckHandler, nullptr);
  scripted::pullOutAfterSend(5, true);
  const auto addrs = addressesFrom(0x7A40, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([] { return stuckEntered.load(); }));
  const size_t stuckAt = scripted::exchanges();
  EXPECT_TRUE(scripted::waitForExchanges(stuckAt + 50)) << "the link waited for the handler";
  EXPECT_FALSE(stuckRelease.load());
  stuckRelease.store(true);
  stopCommunication();
}

// Two handlers, each with its own context; a line that reached either with
// the other's context would count as a mismatch.
struct Pairing {
  std::atomic<int> calls{0};
  std::atomic<int> mismatches{0};
};
Pairing first, second;

void firstHandler(const char *, int, void *context) {
  first.calls.fetch_add(1);
  if (context != &first) first.mismatches.fetch_add(1);
}
void secondHandler(const char *, int, void *context) {
  second.calls.fetch_add(1);
  if (context != &second) second.mismatches.fetch_add(1);
}

TEST_F(MessageHandler, AReplacementWhileAnotherThreadReportsNeverMixesHandlerAndContext) {
  setLinkMessageHandler(firstHandler, &first);
  std::atomic<bool> done{false};
  std::thread reporter([&] {
    while (!done.load()) {
      forgetMessages();  // every report a first line, past the limit
      report(Message::ClaimFailed, -7);
    }
  });
  const bool reporting = pollUntil([] { return first.calls.load() > 0; });
  // Many replacements amid the other thread's lines, each handler taking a
  // line before the next replacement.
  bool bothCalled = true;
  for (int n = 0; n < 5000 && bothCalled; ++n) {
    for (Pairing *now : {&second, &first}) {
      const int calls = now->calls.load();
      setLinkMessageHandler(now == &first ? firstHandler : secondHandler, now);
      bothCalled = bothCalled && pollUntil([&] { return now->calls.load() > calls; }, 2s, 0us);
    }
  }
  done.store(true);
  reporter.join();
  ASSERT_TRUE(reporting);
  EXPECT_TRUE(bothCalled) << "lines went to both handlers";
  EXPECT_EQ(first.mismatches.load() + second.mismatches.load(), 0);
}

std::atomic<bool> slowEntered{false}, slowRelease{false}, slowReturned{false};

void slowHandler(const char *, int, void *) {
  slowEntered.store(true);
  while (!slowRelease.load()) std::this_thread::sleep_for(1ms);
  slowReturned.store(true);
}

void replacingHandler(const char *, int, void *context) {
  // From inside a handler the replacement cannot wait for itself.
  setLinkMessageHandler(nullptr, nullptr);
  static_cast<std::atomic<bool> *>(context)->store(true);
}

TEST_F(MessageHandler, AReplacementReturnsOnceThePreviousHandlerHasReturned) {
  setLinkMessageHandler(slowHandler, nullptr);
  std::thread reporter([] { report(Message::ClaimFailed, -1); });
  ASSERT_TRUE(pollUntil([] { return slowEntered.load(); }));
  std::atomic<bool> replaced{false};
  bool previousHadReturned = false;
  std::thread replacer([&] {
    setLinkMessageHandler(nullptr, nullptr);
    previousHadReturned = slowReturned.load();
    replaced.store(true);
  });
  std::this_thread::sleep_for(50ms);  // time enough for a replacement that does not wait
  EXPECT_FALSE(replaced.load());
  slowRelease.store(true);
  replacer.join();
  reporter.join();
  EXPECT_TRUE(previousHadReturned);

  std::atomic<bool> called{false};
  setLinkMessageHandler(replacingHandler, &called);
  testing::internal::CaptureStderr();
  report(Message::ClaimFailed, -2);
  report(Message::ClaimFailed, -3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(called.load());
  EXPECT_EQ(err, "usb_claim_interface error -3\n")
      << "printed again after the handler replaced itself";
}

}  // namespace
}  // namespace linktest
