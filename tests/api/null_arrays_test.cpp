// A null array where the library expects one is a caller's mistake that must
// not take the program down: every function that takes an array treats null
// as nothing to do.
#include <functional>
#include <string>

#include "api-fixture.h"

namespace apitest {
namespace {

// Passes null to the array functions one by one and checks that neither the outgoing packet nor
// the robot indices change. Each case is a name and a call without arguments, so that one loop can
// run them all: fill the table with these addresses, take a packet, make the call, take another
// packet and compare the two. A last test covers the one null that does have an effect, an address
// list with a count of zero.
constexpr int kAddr[4] = {0x0D10, 0x0D11, 0x0D12, 0x0D13};

struct NullCase {
  std::string name;
  std::function<void()> call;
};

TEST_F(Api, NullArraysChangeNothing) {
  const unsigned char flags[2] = {0x40, 0x01};
  const unsigned char some[4] = {1, 2, 3, 4};
  const signed char speeds[4] = {1, 2, 3, 4};
  // The calls that take further values pass 9, so a partial write to robot 1 would show in the
  // packet. sendMessageToRobot still returns 1 here, but must not replace the table with its one
  // address.
  const std::vector<NullCase> cases = {
      {"setRobotAddresses", [] { setRobotAddresses(nullptr, 4); }},
      {"setLeftSpeedForAll", [] { setLeftSpeedForAll(nullptr); }},
      {"setRightSpeedForAll", [] { setRightSpeedForAll(nullptr); }},
      {"setRedForAll", [] { setRedForAll(nullptr); }},
      {"setGreenForAll", [] { setGreenForAll(nullptr); }},
      {"setBlueForAll", [] { setBlueForAll(nullptr); }},
      {"setLeftSpeed4", [] { setLeftSpeed4(nullptr); }},
      {"setRightSpeed4", [] { setRightSpeed4(nullptr); }},
      {"setRed4", [] { setRed4(nullptr); }},
      {"setGreen4", [] { setGreen4(nullptr); }},
      {"setBlue4", [] { setBlue4(nullptr); }},
      {"getAllProximity", [] { getAllProximity(kAddr[0], nullptr); }},
      {"getAllProximityAmbient", [] { getAllProximityAmbient(kAddr[0], nullptr); }},
      {"getAllGround", [] { getAllGround(kAddr[0], nullptr); }},
      {"getAllGroundAmbient", [] { getAllGroundAmbient(kAddr[0], nullptr); }},
      {"getAllProximityFromAll", [] { getAllProximityFromAll(nullptr); }},
      {"getAllProximityAmbientFromAll", [] { getAllProximityAmbientFromAll(nullptr); }},
      {"getAllGroundFromAll", [] { getAllGroundFromAll(nullptr); }},
      {"getAllGroundAmbientFromAll", [] { getAllGroundAmbientFromAll(nullptr); }},
      {"getAllProximity4", [] { getAllProximity4(nullptr); }},
      {"getAllProximityAmbient4", [] { getAllProximityAmbient4(nullptr); }},
      {"getAllGround4", [] { getAllGround4(nullptr); }},
      {"getAllGroundAmbient4", [] { getAllGroundAmbient4(nullptr); }},
      {"setCompletePacket", [] { setCompletePacket(kAddr[1], 9, 9, 9, nullptr, 9, 9, 9); }},
      {"sendMessageToRobot",
       [] { EXPECT_EQ(sendMessageToRobot(kAddr[1], 9, 9, 9, nullptr, 9, 9, 9, 1000), 1); }},
  };
  // setCompletePacketForAll takes eight arrays: each of them null in turn.
  std::vector<NullCase> all = cases;
  for (int missing = 0; missing < 8; ++missing) {
    // The call runs after this loop has ended, so it captures by copy, the number of the missing
    // array included. With missing = 3, pick(3, some) gives null and the other seven arrays are
    // passed as they are.
    all.push_back({"setCompletePacketForAll without array " + std::to_string(missing), [=] {
                     auto pick = [&](int n, auto *array) { return n == missing ? nullptr : array; };
                     setCompletePacketForAll(pick(0, kAddr), pick(1, some), pick(2, some),
                                             pick(3, some), pick(4, flags), pick(5, speeds),
                                             pick(6, speeds), pick(7, some));
                   }});
  }

  for (const NullCase &c : all) {
    SCOPED_TRACE(c.name);
    useRobots({kAddr[0], kAddr[1], kAddr[2], kAddr[3]});
    // Gives the packet a value that is not zero, so that a call which clears the table shows up as
    // well as one which writes to it.
    setRed(kAddr[1], 50);
    const Packet before = exchange();
    c.call();
    EXPECT_EQ(exchange(), before) << "the table is as it was";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(getIdFromAddress(kAddr[i]), i);
  }
}

// Counterpart of the setRobotAddresses case above: null with a count of 4 leaves the table alone,
// null with a count of 0 empties it.
TEST_F(Api, NullAddressesWithACountOfZeroEmptyTheTable) {
  useRobots({kAddr[0], kAddr[1]});
  setRobotAddresses(nullptr, 0);
  EXPECT_EQ(getIdFromAddress(kAddr[0]), -1) << "no array is needed for no robot";
}

}  // namespace
}  // namespace apitest
