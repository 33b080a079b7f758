// The command deadline, with the link down: each exchange is run by the test
// thread, and time passes between two of them. A robot whose command no
// call changed for longer than the deadline goes out with wheels 0 from its
// next packet on; every call that changes a robot's command counts.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "api-fixture.h"

namespace apitest {
namespace {

constexpr int kRobot = 0x0C40;
constexpr int kOther = 0x0C41;
constexpr int kDeadlineMs = 40;
constexpr uint8_t kForward50 = 0xB2;
constexpr uint8_t kStill = 0x80;
const unsigned char kNoFlags[2] = {0, 0};

struct Touch {
  const char *name;
  std::function<void()> call;  // between the two exchanges, after the deadline passed
  bool keepsDriving;
};

void PrintTo(const Touch &t, std::ostream *os) { *os << t.name; }

class CommandDeadline : public Api, public testing::WithParamInterface<Touch> {
 protected:
  void TearDown() override { setCommandTimeout(0); }
};

TEST_P(CommandDeadline, StopsTheWheelsOfARobotLeftAlone) {
  setCommandTimeout(kDeadlineMs);
  useRobots({kRobot, kOther});
  setRed(kRobot, 30);
  setLeftSpeed(kRobot, 50);
  setRightSpeed(kRobot, 50);
  exchange();  // the robot's command seen: its time starts
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeadlineMs));
  GetParam().call();
  exchange();  // the deadline, kept as the thread serves the robot
  const Packet p = exchange();
  const uint8_t wheels = GetParam().keepsDriving ? kForward50 : kStill;
  EXPECT_EQ(slotByte(p, 0, kLeftSpeed), wheels);
  EXPECT_EQ(slotByte(p, 0, kRightSpeed), wheels);
  EXPECT_EQ(slotByte(p, 0, kRed), GetParam().name == std::string("setRed") ? 77 : 30)
      << "the LEDs are kept";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CommandDeadline,
    testing::Values(Touch{"nothing", [] {}, false},
                    Touch{"anotherRobotsSetter", [] { setLeftSpeed(kOther, 10); }, false},
                    Touch{"aGetter", [] { getProximity(kRobot, 0); }, false},
                    Touch{"setLeftSpeed", [] { setLeftSpeed(kRobot, 50); }, true},
                    Touch{"setRed", [] { setRed(kRobot, 77); }, true},
                    Touch{"setSmallLed", [] { setSmallLed(kRobot, 2, 1); }, true},
                    Touch{"turnOnFrontIRs", [] { turnOnFrontIRs(kRobot); }, true},
                    Touch{"calibrateSensors", [] { calibrateSensors(kRobot); }, true},
                    Touch{"setCompletePacket",
                          [] { setCompletePacket(kRobot, 30, 0, 0, kNoFlags, 50, 50, 0); }, true},
                    Touch{"setLeftSpeedForAll",
                          [] {
                            const signed char speeds[2] = {50, 10};
                            setLeftSpeedForAll(speeds);
                          },
                          true}),
    [](const testing::TestParamInfo<Touch> &touch) { return std::string(touch.param.name); });

TEST_F(Api, NoDeadlineKeepsTheWheelsAndTheDeadlineStopsThemOnce) {
  useRobots({kRobot});
  setLeftSpeed(kRobot, 50);
  exchange();
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeadlineMs));
  exchange();
  EXPECT_EQ(slotByte(exchange(), 0, kLeftSpeed), kForward50) << "without a deadline";

  setCommandTimeout(kDeadlineMs);
  exchange();  // the time counts from the last change seen, before the deadline was set
  EXPECT_EQ(slotByte(exchange(), 0, kLeftSpeed), kStill);
  QuiboRobotCommand c{};
  c.size = sizeof c;
  ASSERT_EQ(getRobotCommand(kRobot, &c), 0);
  EXPECT_EQ(c.leftSpeed, 0) << "the table holds the stop";

  // Stopped once: a command set afterwards stands, past the deadline's
  // moment, until the deadline passes again.
  setLeftSpeed(kRobot, 50);
  exchange();
  EXPECT_EQ(slotByte(exchange(), 0, kLeftSpeed), kForward50);
  setCommandTimeout(0);
}

}  // namespace
}  // namespace apitest
