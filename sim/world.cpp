// Robots joining the arena, and the passing of simulated time.
#include "world.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "problem-lines.h"
#include "sim-constants.h"

namespace sim {

namespace {

// Seeds of the three random sequences, apart from one another.
constexpr uint64_t kPlacementStream = 0x1000;
constexpr uint64_t kNoiseStream = 0x2000;
constexpr uint64_t kLossStream = 0x3000;

uint64_t streamSeed(uint64_t seed, uint64_t stream) { return Rng(seed ^ stream).next(); }

}  // namespace

World::World(WorldSetup setup)
    : arena_(std::move(setup.arena)),
      surroundings_(arena_),
      join_(setup.join),
      placement_(streamSeed(setup.seed, kPlacementStream)),
      noise_(streamSeed(setup.seed, kNoiseStream)),
      loss_(streamSeed(setup.seed, kLossStream)) {
  // Pointers into robots_ stay valid: it never grows past this.
  robots_.reserve(kMaxSimRobots);
  wheels_.reserve(kMaxSimRobots);
  for (const StartPose &s : setup.robots) {
    if (find(s.address) || static_cast<int>(robots_.size()) >= kMaxSimRobots) continue;
    robots_.emplace_back(s.address, Pose{{s.x, s.y}, wrapAngle(degToRad(s.headingDeg))},
                         placement_);
    robots_.back().setSelector(s.selector);
  }
  placeRobots();
}

void World::placeRobots() {
  surroundings_.placeRobots(static_cast<int>(robots_.size()),
                            [&](int i) { return robots_[i].pose().position; });
}

SimRobot *World::find(uint16_t address) {
  for (SimRobot &r : robots_) {
    if (r.address() == address) return &r;
  }
  return nullptr;
}

SimRobot *World::findOrJoin(uint16_t address) {
  if (SimRobot *r = find(address)) return r;
  if (!join_ || address == 0 || static_cast<int>(robots_.size()) >= kMaxSimRobots) return nullptr;
  if (noRoomFor_[address]) return nullptr;  // searched once, in vain: stays away
  const std::optional<Pose> spot = freeSpot();
  if (!spot) {
    noRoomFor_[address] = true;
    tellProblem("no free spot in the arena for robot " + std::to_string(address));
    return nullptr;
  }
  robots_.emplace_back(address, *spot, placement_);
  placeRobots();
  return &robots_.back();
}

bool World::isFree(Vec2 p, double margin) const {
  if (arena_.blocks(p, kRobotRadiusMm + margin)) return false;
  if (arena_.clearance(p) < kRobotRadiusMm + margin) return false;
  return std::all_of(robots_.begin(), robots_.end(), [&](const SimRobot &r) {
    return length(r.pose().position - p) >= kRobotDiameterMm + margin;
  });
}

std::optional<Pose> World::freeSpot() {
  for (; homeSpotsUsed_ < 4; ++homeSpotsUsed_) {
    const Vec2 home{kHomeSpots[homeSpotsUsed_][0], kHomeSpots[homeSpotsUsed_][1]};
    if (isFree(home, kFreeSpotMarginMm)) {
      ++homeSpotsUsed_;
      return Pose{home, 0.0};
    }
  }
  // Random spots with room around them; a table that can grow does so rather
  // than crowd its robots, any other asks for less room as it fills up.
  std::optional<Pose> spot = randomSpot(kFreeSpotMarginMm);
  while (!spot && arena_.grow()) {
    // The top side and its wall moved: what robots sense must follow.
    surroundings_.fileWalls();
    placeRobots();
    spot = randomSpot(kFreeSpotMarginMm);
  }
  for (double margin : {kFreeSpotMarginMm / 4, 0.0}) {
    if (!spot) spot = randomSpot(margin);
  }
  return spot;
}

std::optional<Pose> World::randomSpot(double margin) {
  constexpr int kTries = 400;
  for (int t = 0; t < kTries; ++t) {
    const Vec2 p{placement_.uniform(0, arena_.width), placement_.uniform(0, arena_.height)};
    const double heading = degToRad(15.0 * placement_.uniformInt(0, 23));
    if (isFree(p, margin)) return Pose{p, wrapAngle(heading)};
  }
  return std::nullopt;
}

void World::advance(int64_t dtUs) {
  if (dtUs <= 0) return;
  const int64_t parts = (dtUs + kMaxSubStepUs - 1) / kMaxSubStepUs;
  for (int64_t i = 0; i < parts; ++i) {
    // Whole microseconds that add up to dtUs exactly.
    step(dtUs * (i + 1) / parts - dtUs * i / parts);
  }
}

void World::step(int64_t dtUs) {
  // Every robot decides on what all of them saw before anyone moves.
  placeRobots();
  wheels_.clear();
  int fastest = 0;  // speed units
  for (SimRobot &r : robots_) {
    wheels_.push_back(r.decideWheels(surroundings_, robots_));
    fastest = std::max({fastest, std::abs(wheels_.back().left), std::abs(wheels_.back().right)});
  }
  // No robot's centre moves farther than its faster wheel's rim.
  surroundings_.allowDrift(fastest * kMmPerSecondPerSpeedUnit * static_cast<double>(dtUs) / 1e6);
  for (size_t i = 0; i < robots_.size(); ++i)
    robots_[i].move(wheels_[i], dtUs, surroundings_, robots_);
  nowUs_ += dtUs;
  for (SimRobot &r : robots_) r.recordPath(nowUs_);
}

}  // namespace sim
