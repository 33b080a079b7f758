// A simulated base station in step mode, driven packet by packet, keeping the
// latest report of each type for each reply slot.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "base-station.h"
#include "packet-bytes.h"
#include "sim-constants.h"
#include "world.h"

namespace simtest {

// A table with no walls at all (edges all round), 2 m square.
inline sim::Arena openTable(double side = 2000) {
  sim::Arena a;
  a.width = side;
  a.height = side;
  return a;
}

// A box with walls on all four sides.
inline sim::Arena walledBox(double width, double height) {
  sim::Arena a;
  a.width = width;
  a.height = height;
  for (bool &w : a.sideWall) w = true;
  return a;
}

class Station {
 public:
  explicit Station(sim::WorldSetup setup, sim::LinkSetup link = {}, int64_t stepUs = 4000)
      : world_(std::make_unique<sim::World>(std::move(setup))),
        station_(*world_, std::move(link)),
        stepUs_(stepUs) {}

  sim::World &world() { return *world_; }
  const sim::SimRobot &robot(uint16_t address) {
    const sim::SimRobot *r = world_->find(address);
    EXPECT_NE(r, nullptr) << "robot " << address << " not in the arena";
    return *r;
  }

  Packet exchange(const Packet &command) {
    Packet reply{};
    reply.fill(0xEE);  // so that a byte the station leaves alone shows
    station_.exchange(command, reply, stepUs_);
    for (int k = 0; k < 4; ++k) {
      if (replyType(reply, k) >= 3) latest_[k][replyType(reply, k)] = reply;
    }
    return reply;
  }
  // The same packet n times; the last reply.
  Packet run(const Packet &command, int n) {
    Packet last{};
    for (int i = 0; i < n; ++i) last = exchange(command);
    return last;
  }
  // The latest reply packet whose slot k held a report of this type.
  const Packet &latest(int k, uint8_t type) {
    EXPECT_TRUE(latest_[k].count(type)) << "no report of type " << int(type) << " in slot " << k;
    return latest_[k][type];
  }
  void forget() { latest_.clear(); }

 private:
  std::unique_ptr<sim::World> world_;
  sim::BaseStation station_;
  int64_t stepUs_;
  std::map<int, std::map<uint8_t, Packet>> latest_;
};

inline sim::WorldSetup setupWith(sim::Arena arena, std::initializer_list<sim::StartPose> robots,
                                 bool join = false, uint64_t seed = 7) {
  sim::WorldSetup s;
  s.arena = std::move(arena);
  s.robots = robots;
  s.join = join;
  s.seed = seed;
  return s;
}

}  // namespace simtest
