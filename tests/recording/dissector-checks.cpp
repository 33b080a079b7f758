// The checks of a dissected recording, against the library's decoder
// (reply-fields.h) and getters.
#include "dissector-checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "quibolink.h"
#include "reply-fields.h"

namespace recordingtest {

namespace {

std::optional<long> number(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  char *end = nullptr;
  const long v = std::strtol(text->c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return v;
}

// The dissector's filter field of each table field.
std::string filterOf(TableField f) {
  // These must be the dissector's own filter names. A name it does not have finds no field, so
  // shown() comes back empty and the comparison with the decoder fails.
  switch (f) {
    case TableField::kProximity:
      return "quibolink.proximity";
    case TableField::kProximityAmbient:
      return "quibolink.proximity_ambient";
    case TableField::kGround:
      return "quibolink.ground";
    case TableField::kGroundAmbient:
      return "quibolink.ground_ambient";
    case TableField::kAccX:
      return "quibolink.acc_x";
    case TableField::kAccY:
      return "quibolink.acc_y";
    case TableField::kAccZ:
      return "quibolink.acc_z";
    case TableField::kBatteryAdc:
      return "quibolink.battery_adc";
    case TableField::kFlagsRX:
      return "quibolink.status";
    case TableField::kTvRemote:
      return "quibolink.tv_remote";
    case TableField::kSelector:
      return "quibolink.selector";
    case TableField::kTheta:
      return "quibolink.theta";
    case TableField::kXPos:
      return "quibolink.x";
    case TableField::kYPos:
      return "quibolink.y";
    case TableField::kLeftSteps:
      return "quibolink.left_steps";
    case TableField::kRightSteps:
      return "quibolink.right_steps";
  }
  return "";
}

// The sensors of each of these kinds share one filter name, so shown() has to pick among them by
// sensor number.
bool perSensor(TableField f) {
  return f == TableField::kProximity || f == TableField::kProximityAmbient ||
         f == TableField::kGround || f == TableField::kGroundAmbient;
}

// decodeValue takes the encoding as a template argument, while f.encoding is known only at run
// time; the switch bridges the two. The expected values thus come from the library's own
// conversion, not from a second one written here.
int32_t decoded(const ReplyField &f, const uint8_t *slot) {
  const uint8_t *p = slot + f.offset;
  switch (f.encoding) {
    case Encoding::kInt16:
      return decodeValue<Encoding::kInt16>(p);
    case Encoding::kInt16Tenths:
      return decodeValue<Encoding::kInt16Tenths>(p);
    case Encoding::kInt32:
      return decodeValue<Encoding::kInt32>(p);
    case Encoding::kByte:
      return decodeValue<Encoding::kByte>(p);
  }
  return 0;
}

// Empty when the dissector did not show the field. Comparing that with a number fails, so a field
// left out cannot pass as 0.
std::optional<long> shown(const dissected::Slot &slot, const ReplyField &f) {
  return perSensor(f.field) ? slot.sensor(filterOf(f.field), f.element)
                            : slot.number(filterOf(f.field));
}

// The getter of a table field.
int getterOf(int address, TableField f, int element) {
  switch (f) {
    case TableField::kProximity:
      return getProximity(address, element);
    case TableField::kProximityAmbient:
      return getProximityAmbient(address, element);
    case TableField::kGround:
      return getGround(address, element);
    case TableField::kGroundAmbient:
      return getGroundAmbient(address, element);
    case TableField::kAccX:
      return getAccX(address);
    case TableField::kAccY:
      return getAccY(address);
    case TableField::kAccZ:
      return getAccZ(address);
    case TableField::kBatteryAdc:
      return getBatteryAdc(address);
    case TableField::kFlagsRX:
      return getFlagRX(address);
    case TableField::kTvRemote:
      return getTVRemoteCommand(address);
    case TableField::kSelector:
      return getSelector(address);
    case TableField::kTheta:
      return getOdomTheta(address);
    case TableField::kXPos:
      return getOdomXpos(address);
    case TableField::kYPos:
      return getOdomYpos(address);
    case TableField::kLeftSteps:
      return getLeftMotSteps(address);
    case TableField::kRightSteps:
      return getRightMotSteps(address);
  }
  return -1;
}

}  // namespace

// A failed run is reported without ending the test, so the caller can get an empty or partial
// list.
std::vector<dissected::Frame> dissectOrFail(const std::string &path) {
  std::vector<dissected::Frame> frames;
  std::string error;
  EXPECT_TRUE(dissected::dissect(path, frames, error)) << error;
  return frames;
}

void expectBulkTrafficOfTheBaseStation(const std::vector<dissected::Frame> &frames,
                                       const recorded::File &file) {
  // Frames and records are paired by index from here on, so differing counts must end the check at
  // once.
  ASSERT_EQ(frames.size(), file.records.size()) << "tshark shows every record";
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].usbField("usb.idVendor"), "0x1915");
  EXPECT_EQ(frames[1].usbField("usb.idProduct"), "0x0101");
  const std::optional<std::string> device = frames[1].usbField("usb.device_address");
  int bulk = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const dissected::Frame &f = frames[i];
    const recorded::Record &r = file.records[i];
    SCOPED_TRACE("frame " + std::to_string(f.number));
    EXPECT_EQ(f.usbField("usb.device_address"), device) << "one device";
    // Transfer type 3 is bulk. A frame without the field gives an empty value, which differs from
    // 3, and is passed over too.
    if (number(f.usbField("usb.transfer_type")) != 3) continue;
    ++bulk;
    const long endpoint = number(f.usbField("usb.endpoint_address")).value_or(-1);
    // Endpoint 1 in both directions: bit 7 of a USB endpoint address marks device to host, so 0x01
    // carries commands and 0x81 replies.
    EXPECT_TRUE(endpoint == 0x01 || endpoint == 0x81) << endpoint;
    EXPECT_EQ(number(f.usbField("usb.urb_status")), r.status);
    // Records without bytes, such as a read being submitted, leave the dissector nothing to
    // decode; every other bulk record must be taken.
    EXPECT_EQ(f.decoded, !r.data.empty()) << f.protocols;
    if (f.decoded) {
      EXPECT_EQ(f.command, endpoint == 0x01);
    }
  }
  // Without this a recording with no bulk frames would pass, as the loop would have compared no
  // transfers.
  EXPECT_GT(bulk, 0);
}

// Returns the number of slots compared, so that the caller can tell a match from a recording that
// had no command packets.
int expectCommandsAsSet(const std::vector<dissected::Frame> &frames,
                        const std::map<int, SetCommand> &commands) {
  int checked = 0;
  for (const dissected::Frame &f : frames) {
    if (!f.decoded || !f.command) continue;
    SCOPED_TRACE("frame " + std::to_string(f.number));
    EXPECT_EQ(f.slots.size(), 4u);
    for (const dissected::Slot &s : f.slots) {
      SCOPED_TRACE("slot " + std::to_string(s.slot));
      const int address = static_cast<int>(s.number("quibolink.address").value_or(-1));
      const auto found = commands.find(address);
      SetCommand want{};  // an entry not in use: all zero, address 0
      if (found != commands.end()) {
        want = found->second;
      } else {
        EXPECT_EQ(address, 0);
      }
      // A sleeping robot's slot carries only its first flags and address, so the other wanted
      // values become 0. The initialiser is positional and has to follow the order of SetCommand's
      // members.
      if (want.asleep) want = SetCommand{0, 0, 0, 0, 0, 0, want.flags1, 0, true};
      const std::vector<std::tuple<const char *, int>> fields = {
          {"quibolink.left_speed", want.left},
          {"quibolink.right_speed", want.right},
          {"quibolink.red", want.red},
          {"quibolink.green", want.green},
          {"quibolink.blue", want.blue},
          {"quibolink.small_leds", want.smallLeds},
          {"quibolink.flags1", want.flags1},
          {"quibolink.flags2", want.flags2},
          {"quibolink.sleeping", want.asleep ? 1 : 0}};
      for (const auto &[name, value] : fields) EXPECT_EQ(s.number(name), value) << name;
      ++checked;
    }
  }
  return checked;
}

int expectRepliesDecodedAsTheLibraryDoes(const std::vector<dissected::Frame> &frames,
                                         const recorded::File &file) {
  int checked = 0;
  // A reply slot is matched with the slot of the same number in the latest command packet: if that
  // packet's slot 1 was for address 3501, slot 1 of the reply must show 3501.
  std::vector<long> addresses;  // of the last command packet
  for (size_t i = 0; i < frames.size() && i < file.records.size(); ++i) {
    const dissected::Frame &f = frames[i];
    if (!f.decoded) continue;
    SCOPED_TRACE("frame " + std::to_string(f.number));
    if (f.command) {
      addresses.clear();
      for (const dissected::Slot &s : f.slots) {
        addresses.push_back(s.number("quibolink.address").value_or(-1));
      }
      continue;
    }
    const std::vector<uint8_t> &bytes = file.records[i].data;
    EXPECT_EQ(f.slots.size(), bytes.size() / kReplySlotBytes);
    for (const dissected::Slot &s : f.slots) {
      SCOPED_TRACE("slot " + std::to_string(s.slot));
      const uint8_t *slot = bytes.data() + replySlotOffset(s.slot);
      // Replies ahead of the first command packet have no addresses to compare with.
      if (static_cast<size_t>(s.slot) < addresses.size()) {
        EXPECT_EQ(s.number("quibolink.address"), addresses[static_cast<size_t>(s.slot)]);
      }
      EXPECT_EQ(s.number("quibolink.report"), slot[0]);
      for (const ReplyField &rf : kReplyFields) {
        // Each entry belongs to one report type, given by the slot's first byte. Types without
        // fields, such as 0 to 2, add nothing to checked.
        if (rf.type != slot[0]) continue;
        EXPECT_EQ(shown(s, rf), decoded(rf, slot))
            << filterOf(rf.field) << " [" << int{rf.element} << "]";
        ++checked;
      }
    }
  }
  return checked;
}

void expectLastReportsAreTheTables(const std::vector<dissected::Frame> &frames,
                                   const std::vector<int> &addresses) {
  // (address, field, element) -> the last value shown
  std::map<std::tuple<long, int, int>, long> last;
  for (const dissected::Frame &f : frames) {
    if (!f.decoded || f.command) continue;
    for (const dissected::Slot &s : f.slots) {
      const long address = s.number("quibolink.address").value_or(-1);
      for (const ReplyField &rf : kReplyFields) {
        if (rf.type != s.number("quibolink.report")) continue;
        if (const std::optional<long> v = shown(s, rf)) {
          // Later frames overwrite earlier ones field by field, because a robot's fields are
          // spread over several report types: proximity 0 comes in type 3 and proximity 4 in type
          // 4, so their last values stem from different reports.
          last[{address, static_cast<int>(rf.field), rf.element}] = *v;
        }
      }
    }
  }
  for (int address : addresses) {
    for (const ReplyField &rf : kReplyFields) {
      const auto found = last.find({address, static_cast<int>(rf.field), rf.element});
      // Has to stop here, since found->second below must not be read from the end iterator. Each
      // address therefore needs at least one report of every type that has fields.
      ASSERT_NE(found, last.end())
          << "robot " << address << " never reported " << filterOf(rf.field);
      // The getters read the current table, so this check must run while the table still holds the
      // state the recording ended with.
      EXPECT_EQ(getterOf(address, rf.field, rf.element), found->second)
          << "robot " << address << ", " << filterOf(rf.field) << " [" << int{rf.element} << "]";
    }
  }
}

}  // namespace recordingtest
