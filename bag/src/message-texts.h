// The .msg files of the bus's ROS 2 interface package (bus/ros2/quibolink),
// embedded at build time, so that a type added there is recorded with its
// schema without a change here.
#pragma once

#include <vector>

namespace bag {

struct MessageText {
  const char *name;  // "quibolink/msg/RobotState"
  const char *text;  // the file's text
};

const std::vector<MessageText> &messageTexts();

}  // namespace bag
