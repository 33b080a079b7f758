// A ROS 2 node on rmw_cyclonedds, with types generated from the shipped .msg
// files and ROS 2's QoS profiles, uses every topic of one bridge.
#include <gtest/gtest.h>

#include "../../sim/temp-dir.h"
#include "bridge-programs.h"
#include "poll-until.h"

using namespace bustest;
using namespace bridgetest;
using std::chrono::seconds;

namespace {

TEST(Ros2Node, ReadsAndWritesEveryTopicOfABridgeWithRos2sQos) {
  useLoopbackBus();
  simtest::TempDir dir;
  const std::string scene = dir.write("scene.txt", gridScene({31, 32}));
  const auto bridge =
      startBridge({"--station", "ros", "--robots", "31,32"}, scene, dir.file("bridge.out"));
  Program node(ROS2_NODE_PATH, {"ros", "31"}, {}, dir.file("node.out"));
  const std::optional<int> status = node.waitExit(seconds(60));
  const std::string out = "\n" + node.output();
  ASSERT_TRUE(status.has_value()) << out << bridge->output();
  for (const char *topic :
       {"robot_state, default QoS: ", "robot_state, sensor-data QoS: ", "station: ",
        "fleet_summary: ", "robot_command: ", "delivery_request, delivery_result: 1 "}) {
    EXPECT_NE(out.find(std::string("\n") + topic), std::string::npos) << topic << "\n" << out;
  }
  EXPECT_EQ(*status, 0) << out << bridge->output();
}

}  // namespace
