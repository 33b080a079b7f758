// The descriptor limit raised to what the server needs, within the hard
// limit, and said so; this process's own limit, put back after each case.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "descriptor-limit.h"

namespace {

class DescriptorLimit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0); }
  void TearDown() override { setrlimit(RLIMIT_NOFILE, &saved_); }
  rlimit saved_{};
};

TEST_F(DescriptorLimit, IsRaisedToTheNeedWithinTheHardLimit) {
  if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < 300) GTEST_SKIP() << "hard limit";
  rlimit low = saved_;
  low.rlim_cur = 150;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string note;
  EXPECT_EQ(dash::raiseDescriptorLimit(300, note), 300u);
  EXPECT_EQ(note, "open descriptors: raised the limit from 150 to 300");
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, 300u);

  EXPECT_EQ(dash::raiseDescriptorLimit(200, note), 300u) << "never lowered";
  EXPECT_EQ(note, "");
}

TEST_F(DescriptorLimit, SaysSoWhenTheHardLimitIsBelowTheNeed) {
  if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < 300) GTEST_SKIP() << "hard limit";
  // Lowering the hard limit cannot be undone without privileges: in a
  // child of its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit low{150, 200};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(3);
    std::string note;
    const size_t got = dash::raiseDescriptorLimit(1000, note);
    _exit(got == 200 && note ==
                            "open descriptors: the limit is 200, below the 1000 the server "
                            "may need"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
