// The bus's topics as quibobag names them: every topic of quibobus (so
// that one added there is recorded too), with its ROS 2 name, the ROS 2
// type of its DDS type, and the schema text an MCAP file gives that type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quibobus.h"

namespace bag {

struct BusTopic {
  QuiboTopic topic;
  std::string ddsName;    // "rt/quibolink/robot_state"
  std::string rosName;    // "/quibolink/robot_state"
  std::string shortName;  // "robot_state"
  // Its samples make robots move: played back only when asked for by name.
  bool commandsRobots = false;
};

std::vector<BusTopic> busTopics();

// The topics named (short, ROS or DDS names, or lists of them separated by
// commas), in the bus's order; every topic when names is empty. False, with
// why in error, for a name that is no topic.
bool selectTopics(const std::vector<std::string> &names, std::vector<BusTopic> &selected,
                  std::string &error);

// A topic as this build's quibobus defines it: its DDS and ROS 2 type and
// its ros2msg schema. topicEntity is the topic made in a participant.
struct TopicType {
  std::string ddsType;     // "quibolink::msg::dds_::RobotState_"
  std::string rosType;     // "quibolink/msg/RobotState"
  std::string schemaText;  // see schemaTextOf
};
bool typeOfTopic(dds_entity_t topicEntity, TopicType &type, std::string &error);

// The ROS 2 type of a DDS type as rmw_cyclonedds names it:
// "quibolink::msg::dds_::RobotState_" is "quibolink/msg/RobotState".
std::string rosTypeOf(std::string_view ddsTypeName);

// The ros2msg schema of a ROS 2 type of the bus's package, from its .msg
// file: its text, then each type it holds after a line of 80 '=' and
// "MSG: pkg/Type", as ROS 2's own MCAP writer lays them out. False, with
// why in error, for a type without a .msg file.
bool schemaTextOf(const std::string &rosType, std::string &text, std::string &error);

}  // namespace bag
