// The link thread's real-time priority: the priority in force as the
// counters tell it, a refusal told once and never failing the start, and a
// real-time thread that never keeps a processor to itself.
#include <dirent.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "link-counters.h"
#include "link-fixture.h"
#include "pacing.h"

namespace linktest {
namespace {

using quibo::test::linkStats;

constexpr int kPriority = 10;

// Whether a thread of this process may take SCHED_FIFO at `priority`: tried
// on a thread of its own, which ends at once.
bool realTimeAllowed(int priority) {
  bool allowed = false;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = priority;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed;
}

// The link thread's time on a processor so far, in nanoseconds; -1 while
// there is no such thread.
int64_t linkThreadCpuNs() {
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int64_t ns = -1;
  while (dirent *task = readdir(tasks)) {
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::string name;
    std::ifstream(dir + "/comm") >> name;
    if (name != "quibolink") continue;
    std::ifstream(dir + "/schedstat") >> ns;
    break;
  }
  closedir(tasks);
  return ns;
}

class LinkPriority : public Link {
 protected:
  void TearDown() override {
    Link::TearDown();
    setLinkPriority(0);
  }
};

TEST_F(LinkPriority, ThePriorityInForceIsReportedAndFollowsTheWish) {
  if (!realTimeAllowed(kPriority)) GTEST_SKIP() << "this process may not use SCHED_FIFO";
  EXPECT_EQ(linkStats().linkPriority, 0) << "no thread runs";
  const auto addrs = addressesFrom(0x2700, 4);
  setLinkPriority(kPriority);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(scripted::waitForExchanges(2));
  EXPECT_EQ(linkStats().linkPriority, kPriority) << "asked for as the thread starts";

  // While it runs: from its next exchange on. Values out of range change nothing.
  for (const int wish : {0, kPriority + 2}) {
    setLinkPriority(wish);
    EXPECT_TRUE(pollUntil([&] { return linkStats().linkPriority == wish; })) << wish;
  }
  setLinkPriority(-1);
  setLinkPriority(100);
  const size_t now = scripted::exchanges();
  ASSERT_TRUE(scripted::waitForExchanges(now + 3));
  EXPECT_EQ(linkStats().linkPriority, kPriority + 2);
  stopCommunication();
  EXPECT_EQ(linkStats().linkPriority, 0) << "the thread has ended";
}

// In the spin mode a real-time thread still sleeps before each pacing point
// and while paused: a whole period of polling would keep a processor from
// every other thread of the machine.
TEST_F(LinkPriority, ARealTimeThreadLeavesTheProcessorFreeMostOfTheTime) {
  if (!realTimeAllowed(kPriority)) GTEST_SKIP() << "this process may not use SCHED_FIFO";
  const int mode = pacingMode.load();
  setPacingMode(QUIBO_PACING_SPIN);
  setLinkPriority(kPriority);
  const auto addrs = addressesFrom(0x2740, 4);
  startCommunication(addrs.data(), 4);
  ASSERT_TRUE(pollUntil([] { return linkStats().linkPriority == kPriority; }));
  for (const bool paused : {false, true}) {
    if (paused) stopTransferData();
    const int64_t cpuBefore = linkThreadCpuNs();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(400ms);
    const int64_t cpu = linkThreadCpuNs() - cpuBefore;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_GE(cpuBefore, 0) << "the link thread is not in /proc/self/task";
    // Polling the whole time would use all of it.
    EXPECT_LT(cpu, elapsed.count() / 2) << (paused ? "paused" : "exchanging");
  }
  resumeTransferData();
  setPacingMode(mode);
}

// Lowers what this process may do to what a user without real-time rights
// has: RLIMIT_RTPRIO 0 and no CAP_SYS_NICE (root keeps the others).
bool dropRealTimeRights() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
  return syscall(SYS_capset, &header, data) == 0;
}

size_t countOf(const std::string &text, const std::string &line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// In a child process without the rights: two starts asking for 10, a wish
// repeated, then 11. Each priority is told once; the link runs every time.
[[noreturn]] void runWithoutRealTimeRights() {
  if (!dropRealTimeRights() || realTimeAllowed(kPriority)) {
    std::fprintf(stderr, "could not take the real-time rights away\n");
    std::_Exit(2);
  }
  std::fflush(stderr);
  std::FILE *captured = std::tmpfile();
  const int err = dup(2);
  dup2(fileno(captured), 2);
  const auto addrs = addressesFrom(0x2780, 4);
  std::string problems;
  for (const int wish : {kPriority, kPriority, kPriority + 1}) {
    setLinkPriority(wish);
    startCommunication(addrs.data(), 4);
    if (!scripted::waitForExchanges(scripted::exchanges() + 3)) problems += "no exchanges; ";
    if (linkStats().linkPriority != 0) problems += "a priority in force; ";
    stopCommunication();
  }
  std::fflush(stderr);
  dup2(err, 2);
  std::string printed;
  std::rewind(captured);
  for (int c; (c = std::fgetc(captured)) != EOF;) printed += static_cast<char>(c);
  for (const int wish : {kPriority, kPriority + 1}) {
    const std::string line = "real-time priority " + std::to_string(wish) +
                             " not allowed: the link thread keeps its priority\n";
    if (countOf(printed, line) != 1) problems += "not told once: " + line;
  }
  if (problems.empty()) std::_Exit(0);
  std::fprintf(stderr, "%s\nprinted:\n%s", problems.c_str(), printed.c_str());
  std::_Exit(1);
}

TEST_F(LinkPriority, WithoutTheRightsTheThreadKeepsItsPriorityAndSaysSoOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithoutRealTimeRights(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace linktest
