// Several caller threads sending complete commands at once, through the real
// library and real libusb on the emulated base station: each delivery that a
// caller is told of went out with that caller's own command, and no packet
// mixes the fields of two commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "emulated-base-station.h"
#include "quibolink.h"

namespace {

using quibo::test::BaseStationReply;
using quibo::test::EmulatedBaseStation;
using Slot = std::array<std::uint8_t, 15>;

constexpr int kBaseAddress = 0x0B00;
constexpr int kCallsPerThread = 12;

// Every field of a command follows from its sender and its call number, so
// that a slot made of two commands shows.
struct Command {
  int sender, call;
  int address() const { return kBaseAddress + sender; }
  unsigned char red() const { return static_cast<unsigned char>(10 + sender); }
  unsigned char green() const { return static_cast<unsigned char>(call); }
  unsigned char blue() const { return static_cast<unsigned char>(sender * 16 + call % 16); }
  unsigned char firstFlags() const { return static_cast<unsigned char>(sender); }
  signed char left() const { return static_cast<signed char>(sender + call); }
  signed char right() const { return static_cast<signed char>(-sender); }
  unsigned char smallLeds() const { return static_cast<unsigned char>(call * 7); }

  Slot onWire() const {
    auto speedByte = [](int v) { return static_cast<std::uint8_t>(v >= 0 ? 0x80 | v : -v); };
    return {red(),
            blue(),
            green(),
            firstFlags(),
            speedByte(right()),
            speedByte(left()),
            smallLeds(),
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(address() >> 8),
            static_cast<std::uint8_t>(address())};
  }
};

// Records slot 0 of every command packet; answers each robot with a report.
class Wire {
 public:
  quibo::test::BaseStationResponder responder() {
    return [this](std::span<const std::uint8_t> cmd) {
      std::vector<std::uint8_t> reply(64, 0);
      std::array<Slot, 4> slots;
      for (int k = 0; k < 4; ++k) {
        std::copy_n(cmd.begin() + 1 + 15 * k, 15, slots[static_cast<size_t>(k)].begin());
        if (slots[static_cast<size_t>(k)][13] || slots[static_cast<size_t>(k)][14]) {
          reply[static_cast<size_t>(16 * k)] = 3;
        }
      }
      std::lock_guard lock(mutex_);
      packets_.push_back(slots);
      return BaseStationReply::data(reply);
    };
  }
  std::vector<std::array<Slot, 4>> packets() {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::array<Slot, 4>> packets_;
};

class Senders : public testing::TestWithParam<int> {};

TEST_P(Senders, EveryDeliveryIsBackedByThatCallersOwnPackets) {
  const int threads = GetParam();
  Wire wire;
  EmulatedBaseStation station(wire.responder());
  // The link starts with another robot, at rest, before the senders' calls.
  const int first = kBaseAddress - 1;
  const unsigned char noFlags[2] = {0, 0};
  setRobotAddresses(&first, 1);
  setCompletePacket(first, 0, 0, 0, noFlags, 0, 0, 0);
  startCommunication(&first, 1);

  std::vector<std::vector<int>> results(static_cast<size_t>(threads));
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([t, &results] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        const Command c{t, call};
        const unsigned char flags[2] = {c.firstFlags(), 0};
        results[static_cast<size_t>(t)].push_back(
            sendMessageToRobot(c.address(), c.red(), c.green(), c.blue(), flags, c.left(),
                               c.right(), c.smallLeds(), 3'000'000));
      }
    });
  }
  for (std::thread &s : senders) s.join();
  stopCommunication();

  const auto packets = wire.packets();
  std::vector<Slot> commands;
  for (int t = 0; t < threads; ++t) {
    for (int call = 0; call < kCallsPerThread; ++call)
      commands.push_back(Command{t, call}.onWire());
  }
  const Slot zeroEntry = {0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Slot firstRobot = zeroEntry;
  firstRobot[13] = static_cast<std::uint8_t>(first >> 8);
  firstRobot[14] = static_cast<std::uint8_t>(first);
  commands.push_back(firstRobot);
  int mixed = 0;
  for (const auto &p : packets) {
    // Slot 0 carries one whole command; the others are not in use.
    const bool whole = std::find(commands.begin(), commands.end(), p[0]) != commands.end();
    if (!whole || p[1] != zeroEntry || p[2] != zeroEntry || p[3] != zeroEntry) ++mixed;
  }
  EXPECT_EQ(mixed, 0) << "of " << packets.size() << " packets";

  int delivered = 0;
  for (int t = 0; t < threads; ++t) {
    for (int call = 0; call < kCallsPerThread; ++call) {
      if (results[static_cast<size_t>(t)][static_cast<size_t>(call)] != 0) continue;
      ++delivered;
      const Slot own = Command{t, call}.onWire();
      const auto carried =
          std::count_if(packets.begin(), packets.end(), [&](const auto &p) { return p[0] == own; });
      EXPECT_GE(carried, 2) << "sender " << t << ", call " << call;
    }
  }
  EXPECT_EQ(delivered, threads * kCallsPerThread) << "every robot answers";
}

INSTANTIATE_TEST_SUITE_P(Threads, Senders, testing::Values(2, 8),
                         [](const auto &p) { return std::to_string(p.param) + "Threads"; });

}  // namespace
