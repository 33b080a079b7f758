// The topics from quibobus's table, and their schemas from the embedded
// .msg files.
#include "bus-topics.h"

#include <algorithm>
#include <cstring>

#include "message-texts.h"
#include "msg-definitions.h"

namespace bag {

namespace {

// Lists the bus's topics from quibobus's table, picks out the ones a user names, and builds the
// ROS type and schema text of a topic. typeOfTopic chains the last part: it asks DDS for the
// type's name, rosTypeOf rewrites it, and schemaTextOf gathers the texts that messageTextOf finds
// by short type name, so a package prefix does not matter to the lookup. selectTopics works on a
// fresh list from busTopics. Functions that can fail return false and put the reason in error.
const char *messageTextOf(const std::string &rosType) {
  const std::string wanted = shortTypeName(rosType);
  for (const MessageText &m : messageTexts()) {
    if (shortTypeName(m.name) == wanted) return m.text;
  }
  return nullptr;
}

}  // namespace

std::vector<BusTopic> busTopics() {
  std::vector<BusTopic> topics;
  // The table is walked from 0 until a value has no name, so a gap in the numbering would hide the
  // topics after it.
  for (int t = 0;; ++t) {
    const auto topic = static_cast<QuiboTopic>(t);
    const char *name = quibobus_topic_name(topic);
    if (!name) break;
    BusTopic b;
    b.topic = topic;
    b.ddsName = name;
    // rmw_cyclonedds puts ROS 2's topics under "rt".
    b.rosName = b.ddsName.starts_with("rt/") ? b.ddsName.substr(2) : "/" + b.ddsName;
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    b.shortName = b.ddsName.substr(b.ddsName.rfind('/') + 1);
    // A replayed hold or release would stop real robots or set them free.
    b.commandsRobots = topic == QUIBO_TOPIC_ROBOT_COMMAND ||
                       topic == QUIBO_TOPIC_DELIVERY_REQUEST || topic == QUIBO_TOPIC_ROBOT_HOLD;
    topics.push_back(std::move(b));
  }
  return topics;
}

bool selectTopics(const std::vector<std::string> &names, std::vector<BusTopic> &selected,
                  std::string &error) {
  const std::vector<BusTopic> all = busTopics();
  if (names.empty()) {
    selected = all;
    return true;
  }
  // Marks by index instead of collecting matches: a topic given twice, or by two of its names,
  // comes out once, and the bus's order holds.
  std::vector<bool> wanted(all.size(), false);
  for (const std::string &given : names) {
    std::string_view list = given;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      // Without a comma the count is npos and substr takes the rest. "a,,b" gives "a", an empty
      // name that is skipped, and "b".
      const std::string_view name = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (name.empty()) continue;
      const auto it = std::find_if(all.begin(), all.end(), [&](const BusTopic &b) {
        return name == b.shortName || name == b.rosName || name == b.ddsName;
      });
      if (it == all.end()) {
        error = "no topic '" + std::string(name.substr(0, 64)) + "'; the topics:";
        for (const BusTopic &b : all) error += " " + b.shortName;
        return false;
      }
      wanted[it - all.begin()] = true;
    }
  }
  // Cleared only after every name was found, so an unknown name leaves the caller's list as it
  // was.
  selected.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    if (wanted[i]) selected.push_back(all[i]);
  }
  // Reached when names were given but hold nothing except commas, such as ",". That must not be
  // taken for the empty list, which selects everything.
  if (selected.empty()) {
    error = "--topics names no topic";
    return false;
  }
  return true;
}

std::string rosTypeOf(std::string_view ddsTypeName) {
  std::vector<std::string> parts;
  while (!ddsTypeName.empty()) {
    const size_t colons = ddsTypeName.find("::");
    parts.emplace_back(ddsTypeName.substr(0, colons));
    ddsTypeName =
        colons == std::string_view::npos ? std::string_view{} : ddsTypeName.substr(colons + 2);
  }
  std::string name;
  for (std::string &part : parts) {
    if (part == "dds_") continue;
    // Only the last part, the type itself, loses its one trailing underscore; a package name that
    // ends in one keeps it.
    if (&part == &parts.back() && part.ends_with('_')) part.pop_back();
    name += (name.empty() ? "" : "/") + part;
  }
  return name;
}

bool schemaTextOf(const std::string &rosType, std::string &text, std::string &error) {
  const char *main = messageTextOf(rosType);
  if (!main) {
    error = "no .msg file for " + rosType;
    return false;
  }
  text = main;
  // Each type held, once, after the types that hold it.
  std::vector<std::string> pending{shortTypeName(rosType)};
  std::vector<std::string> done;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.erase(pending.begin());
    done.push_back(name);
    MessageDefinition definition;
    // A nested name is queued only after its text was found below, and the main type's was found
    // above.
    if (!parseMessage(messageTextOf(name), name, definition, error)) return false;
    for (const std::string &nested : nestedTypesOf(definition)) {
      // Skipping what is done or queued writes a type held in two places once, and ends the loop
      // when types hold each other.
      if (std::find(done.begin(), done.end(), nested) != done.end() ||
          std::find(pending.begin(), pending.end(), nested) != pending.end()) {
        continue;
      }
      const char *nestedText = messageTextOf(nested);
      if (!nestedText) {
        error = name + " holds " + nested + ", which has no .msg file here";
        return false;
      }
      // The separator has to start a line, also after a .msg text without a final line end.
      if (!text.ends_with('\n')) text.push_back('\n');
      text += std::string(80, '=') + "\nMSG: " + nested + "\n" + nestedText;
      pending.push_back(nested);
    }
  }
  return true;
}

bool typeOfTopic(dds_entity_t topicEntity, TopicType &type, std::string &error) {
  char name[256];
  const dds_return_t rc = dds_get_type_name(topicEntity, name, sizeof name);
  if (rc < 0) {
    error = std::string("cannot name the topic's type: ") + dds_strretcode(rc);
    return false;
  }
  type.ddsType = name;
  type.rosType = rosTypeOf(type.ddsType);
  return schemaTextOf(type.rosType, type.schemaText, error);
}

}  // namespace bag
