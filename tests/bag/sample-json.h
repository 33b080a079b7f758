// The bus's samples as JSON objects, field by field as Cyclone DDS decoded
// them, for the independent reader to compare with what it decodes from a
// recording: 64-bit integers as strings (JSON's numbers do not hold them),
// doubles with all their digits.
#pragma once

#include <string>

#include "quibobus.h"

namespace bagtest {

std::string jsonOf(const QuiboBusRobotState &s);
std::string jsonOf(const QuiboBusRobotCommand &s);
std::string jsonOf(const QuiboBusDeliveryRequest &s);
std::string jsonOf(const QuiboBusDeliveryResult &s);
std::string jsonOf(const QuiboBusStation &s);
std::string jsonOf(const QuiboBusRobotHold &s);
std::string jsonOf(const QuiboBusStationHolds &s);
std::string jsonOf(const QuiboBusFleetSummary &s);

// A JSON string's text, quoted.
std::string jsonString(const std::string &s);

}  // namespace bagtest
