// The simulated robot's body, wheels, sensors and odometry.
#include "sim-robot.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "behaviours.h"
#include "sim-constants.h"

namespace sim {

namespace {

// Moves one robot through simulated time and works out what its sensors read. receive stores a
// command, decideWheels turns it into wheel speeds that the obstacle and cliff behaviours may
// change, and move applies those speeds to the travel counters, battery, odometry and pose.
// proximityCloseness and groundLevels give noise-free values both to the behaviours and to
// readings, which adds noise. The true pose and the odometry are kept apart, so the robot's own
// estimate runs on while its body is blocked.
constexpr uint8_t kReportRotation[5] = {kReplyProximity, kReplyGround, kReplyAmbientProximity,
                                        kReplyAmbientGround, kReplyOdometry};

// Pose after the wheels moved by dl and dr mm, along the arc they describe.
Pose advancePose(const Pose &p, double dl, double dr) {
  // d is the way of the midpoint between the wheels. With dl = 0 and dr = 5.3, d is 2.65 mm and
  // dTheta 0.1 rad, so r below is 26.5 mm, half the wheel base: the robot pivots on its left
  // wheel.
  const double d = (dl + dr) / 2;
  const double dTheta = (dr - dl) / kWheelBaseMm;
  Pose next = p;
  // Going straight has no finite turning radius, and the division below would be by zero or nearly
  // so.
  if (std::abs(dTheta) < 1e-12) {
    next.position = p.position + d * unitAt(p.heading);
  } else {
    // Wheels turning equally in opposite directions give d = 0 and so r = 0: the position stays
    // and only the heading changes.
    const double r = d / dTheta;
    next.position.x += r * (std::sin(p.heading + dTheta) - std::sin(p.heading));
    next.position.y -= r * (std::cos(p.heading + dTheta) - std::cos(p.heading));
  }
  next.heading = wrapAngle(p.heading + dTheta);
  return next;
}

// Where a sensor looks, relative to the heading: its axis and its three rays
// (to the right of the axis, on it, to the left), as unit vectors. Turned by
// the heading, they give every direction of a look for one sine and cosine.
struct SensorRays {
  Vec2 axis[8];
  Vec2 ray[8][3];
};

const SensorRays &sensorRays() {
  // Worked out once, at the first call, and shared by all robots, since the directions are
  // relative to the heading.
  static const SensorRays rays = [] {
    SensorRays r;
    for (int s = 0; s < 8; ++s) {
      const double axis = degToRad(kProximityAngleDeg[s]);
      r.axis[s] = unitAt(axis);
      // k - 1 runs over -1, 0, 1: sensor 7, with its axis at 15 degrees, gets rays at -5, 15 and
      // 35 degrees.
      for (int k = 0; k < 3; ++k)
        r.ray[s][k] = unitAt(axis + (k - 1) * degToRad(kProximityConeDeg));
    }
    return r;
  }();
  return rays;
}

// v turned counterclockwise by the angle whose unit vector is by.
Vec2 turnedBy(Vec2 v, Vec2 by) { return {by.x * v.x - by.y * v.y, by.y * v.x + by.x * v.y}; }

// Infinity lies past every range, so closenessAt turns a ray that hit nothing into 0 without a
// special case.
constexpr double kNoHit = std::numeric_limits<double>::infinity();

// Points a path record grows by when it is full.
constexpr size_t kPathBlockPoints = kMaxPathPoints / 4;

// 0 from the end of the range on, 1 at saturation, the square in between.
double closenessAt(double distanceMm) {
  if (distanceMm <= kProximitySaturationMm) return 1.0;
  if (distanceMm >= kProximityRangeMm) return 0.0;
  // Halfway, at 32.5 mm, c is 27.5 / 55 = 0.5 and the closeness 0.25, which readings turns into
  // 750 of 3000.
  const double c = (kProximityRangeMm - distanceMm) / (kProximityRangeMm - kProximitySaturationMm);
  return c * c;
}

double floorLevel(Floor f) {
  switch (f) {
    case Floor::kLight:
      return kGroundLight;
    case Floor::kDark:
      return kGroundDark;
    case Floor::kVoid:
      break;
  }
  return kGroundVoid;
}

double floorAmbient(Floor f) {
  switch (f) {
    case Floor::kLight:
      return kGroundAmbientLevel;
    case Floor::kDark:
      return kGroundAmbientLevel / 3.0;
    case Floor::kVoid:
      break;
  }
  return 0;
}

// Travel in speed-unit microseconds to whole motor steps, toward zero.
int32_t stepsOf(int64_t travel) {
  // Speed 127 held for one second gives 127000000 * 10 / 1000000 = 1270 steps. Since the whole
  // travel is converted each time, fractions are not lost: speed 1 for 2000 us is 0.02 step and
  // reads 0, but fifty such moves read 1.
  return static_cast<int32_t>(travel * kStepsPerSecondPerSpeedUnit / 1000000);
}

int jitter(Rng &noise, int amplitude) { return noise.uniformInt(-amplitude, amplitude); }

}  // namespace

SimRobot::SimRobot(uint16_t address, Pose start, Rng &placementRng)
    : address_(address),
      start_(start),
      pose_(start),
      battery_(kBatteryStartAdc),
      pathIntervalUs_(kPathSampleUs) {
  // Takes eight draws per robot from the shared generator, so the order in which robots are
  // created decides which offsets each gets.
  for (int &o : proximityOffset_) o = placementRng.uniformInt(0, kProximityOffsetMax);
  path_.reserve(kPathBlockPoints);
  // The path is never empty from here on; recordPath relies on that when it calls path_.back().
  path_.push_back(start.position);
}

void SimRobot::receive(const Command &c) {
  command_ = c;
  // Sleep follows the latest command: one without the flag wakes the robot.
  asleep_ = (c.firstFlags & kFlagSleep) != 0;
  if (c.firstFlags & kFlagCalibrateSensors) {
    for (int &o : proximityOffset_) o = 0;
  }
  // One request goes out in several packets in a row: restart once per request.
  const bool odometryRequest = (c.secondFlags & kFlagCalibrateOdometry) != 0;
  // Restarts only when the flag appears after a command without it: for on, on, off, on, the first
  // and the fourth restart. Just the estimate goes back to zero; the true pose is left alone.
  if (odometryRequest && !odometryRequestSeen_) odometry_ = Pose{};
  odometryRequestSeen_ = odometryRequest;
}

SimRobot::Wheels SimRobot::decideWheels(const Surroundings &near, std::span<const SimRobot> all) {
  if (asleep_) return {};
  WheelPlan plan{static_cast<double>(command_.leftSpeed), static_cast<double>(command_.rightSpeed)};
  if (command_.firstFlags & kFlagObstacleAvoidance) {
    double closeness[8];
    proximityCloseness(near, all, closeness);
    plan = avoidObstacles(plan, closeness, avoidTurn_);
  } else {
    // Forgets the side chosen earlier, so that avoidance switched on again does not begin with an
    // old turn.
    avoidTurn_ = 0;
  }
  // Comes after obstacle avoidance and works on its result, so a turn made to avoid an obstacle is
  // itself checked against the edge.
  if (command_.firstFlags & kFlagCliffAvoidance) {
    double level[4], ambient[4];
    groundLevels(near.arena(), level, ambient);
    plan = avoidCliff(plan, level);
  }
  // Rounds first, then limits to what a speed can be: 130.4 becomes 130 and then 127.
  auto toUnits = [](double v) { return static_cast<int>(std::clamp(std::lround(v), -127L, 127L)); };
  return {toUnits(plan.left), toUnits(plan.right)};
}

void SimRobot::move(Wheels w, int64_t dtUs, const Surroundings &near,
                    std::span<const SimRobot> all) {
  // Counted before the move is tested, so steps add up even against a wall. Integers keep the sum
  // exact over any number of sub-steps.
  leftTravel_ += int64_t{w.left} * dtUs;
  rightTravel_ += int64_t{w.right} * dtUs;
  const double seconds = static_cast<double>(dtUs) / 1e6;
  battery_ -= (kBatteryIdleDrainPerSecond +
               kBatteryDrainPerSpeedUnitSecond * (std::abs(w.left) + std::abs(w.right))) *
              seconds;
  battery_ = std::max(battery_, kBatteryEmptyAdc);
  if (w.left == 0 && w.right == 0) return;  // standing still: pose and odometry stay

  // Speed 100 over a sub-step of 2000 us is 100 * 1.25 * 0.002 = 0.25 mm.
  const double dl = w.left * kMmPerSecondPerSpeedUnit * seconds;
  const double dr = w.right * kMmPerSecondPerSpeedUnit * seconds;
  // Advanced whether or not the body can move, as odometry knows only the turning of the wheels.
  odometry_ = advancePose(odometry_, dl, dr);
  const Pose next = advancePose(pose_, dl, dr);
  constexpr double kContact2 = kRobotDiameterMm * kRobotDiameterMm;
  // Only the end of the move is tested, not the way there, so dtUs must be short; at top speed
  // 2000 us cover about 0.32 mm.
  const bool blocked =
      near.bodyBlocked(next.position) ||
      near.visitRobotsNear(next.position, kRobotDiameterMm + kCullSlackMm, [&](int i) {
        const SimRobot &other = all[i];
        if (&other == this) return false;
        // With centres 60 mm apart, less than the diameter of 70, a move to 60.2 mm is allowed and
        // one to 59.8 mm is blocked. Without the comparison with now, such a pair could never
        // separate.
        const double now = squaredLength(other.pose_.position - pose_.position);
        const double then = squaredLength(other.pose_.position - next.position);
        // Robots that overlap (placed so) may still part.
        return then < kContact2 && then < now;
      });
  if (blocked) {
    // The position is dropped as a whole: a robot pushing at a slant does not slide along the
    // obstacle.
    pose_.heading = next.heading;  // the wheels slip; turning on the spot still works
  } else {
    pose_ = next;
  }
}

void SimRobot::recordPath(int64_t nowUs) {
  if (nowUs - lastPathUs_ < pathIntervalUs_) return;
  // Set before the distance check, so a standing robot is looked at once per interval and not on
  // every call.
  lastPathUs_ = nowUs;
  // Measured from the last recorded point, not the last look, so slow creeping adds up until it is
  // recorded.
  if (squaredLength(pose_.position - path_.back()) < 0.25) return;  // standing still: < 0.5 mm
  if (static_cast<int>(path_.size()) >= kMaxPathPoints) {
    // Keep the whole path at half the detail, first point included.
    size_t kept = 0;
    // Points 0, 2, 4 and so on move to the front, 4096 becoming 2048. kept never passes i, so no
    // point is overwritten before it is read.
    for (size_t i = 0; i < path_.size(); i += 2) path_[kept++] = path_[i];
    path_.resize(kept);
    // New points must be as sparse as the thinned ones: after the first thinning, one every 100 ms
    // instead of 50.
    pathIntervalUs_ *= 2;
  }
  // Asks for blocks of 1024 points instead of leaving the growth to the vector. Thinning keeps the
  // capacity, so a path that has once been full needs no more memory.
  if (path_.size() == path_.capacity()) path_.reserve(path_.size() + kPathBlockPoints);
  path_.push_back(pose_.position);
}

void SimRobot::proximityCloseness(const Surroundings &near, std::span<const SimRobot> all,
                                  double (&closeness)[8]) const {
  const Vec2 centre = pose_.position;
  // What is in reach of any sensor, looked for once around the centre.
  int others[kMaxSimRobots];
  int otherCount = 0;
  constexpr double kRobotReach2 = kRobotReachMm * kRobotReachMm;
  near.visitRobotsNear(centre, kRobotReachMm, [&](int i) {
    // The robot is recognised by its address in memory, so all must hold this very object; a copy
    // would be counted among the others.
    if (&all[i] != this && squaredLength(all[i].pose_.position - centre) < kRobotReach2) {
      others[otherCount++] = i;
    }
    return false;
  });
  const std::span<const int> walls = near.wallsNear(centre);
  const bool wallInReach = std::any_of(walls.begin(), walls.end(), [&](int w) {
    return !near.wall(w).clearlyFartherThan(kWallReachMm, centre);
  });
  if (otherCount == 0 && !wallInReach) {
    // The callers pass an uninitialised array, so the zeros must be written even when nothing is
    // in reach.
    std::fill(std::begin(closeness), std::end(closeness), 0.0);
    return;
  }

  // From a sensor, a wall or body farther than this reads nothing.
  constexpr double kWallRange = kProximityRangeMm + kCullSlackMm;
  // Measured to the other robot's centre, hence the extra radius: its rim can be in range while
  // its centre is not.
  constexpr double kBodyRange2 = (kProximityRangeMm + kRobotRadiusMm + kCullSlackMm) *
                                 (kProximityRangeMm + kRobotRadiusMm + kCullSlackMm);
  const SensorRays &rays = sensorRays();
  const Vec2 heading = unitAt(pose_.heading);
  for (int s = 0; s < 8; ++s) {
    // The rays start on the rim, 35 mm from the centre, so the distances count from the sensor.
    const Vec2 origin = centre + kRobotRadiusMm * turnedBy(rays.axis[s], heading);
    Vec2 dir[3];
    for (int k = 0; k < 3; ++k) dir[k] = turnedBy(rays.ray[s][k], heading);
    double nearest[3] = {kNoHit, kNoHit, kNoHit};
    auto consider = [&](int k, std::optional<double> t) {
      if (t && *t < nearest[k]) nearest[k] = *t;
    };
    for (int w : walls) {
      const Surroundings::Wall &wall = near.wall(w);
      // The cheaper rejection stands first; the distance to the segment is worked out only for
      // walls it lets through.
      if (wall.clearlyFartherThan(kWallRange, origin) ||
          squaredDistanceToSegment(origin, wall.segment) >= kWallRange * kWallRange) {
        continue;
      }
      for (int k = 0; k < 3; ++k) consider(k, rayToSegment(origin, dir[k], wall.segment));
    }
    for (int i = 0; i < otherCount; ++i) {
      const Vec2 other = all[others[i]].pose_.position;
      if (squaredLength(other - origin) >= kBodyRange2) continue;
      for (int k = 0; k < 3; ++k) consider(k, rayToCircle(origin, dir[k], other, kRobotRadiusMm));
    }
    double best = 0;
    for (int k = 0; k < 3; ++k) {
      const double weight = k == 1 ? 1.0 : kProximitySideWeight;
      // The strongest ray counts, not the sum: a side ray at saturation gives 0.7 and beats 0.25
      // on the axis, so the result stays within 0..1.
      best = std::max(best, weight * closenessAt(nearest[k]));
    }
    closeness[s] = best;
  }
}

void SimRobot::groundLevels(const Arena &arena, double (&level)[4], double (&ambient)[4]) const {
  const Vec2 forward = unitAt(pose_.heading);
  const Vec2 left = unitAt(pose_.heading + kPi / 2);
  const Vec2 spot[5] = {
      {0, 0}, {kGroundSpotMm, 0}, {-kGroundSpotMm, 0}, {0, kGroundSpotMm}, {0, -kGroundSpotMm}};
  for (int g = 0; g < 4; ++g) {
    // At heading 0, sensor 0 lies 20 mm toward +x and 15 mm toward +y from the centre; at 90
    // degrees, 15 mm toward -x and 20 mm toward +y.
    const Vec2 at =
        pose_.position + kGroundSensorPosMm[g][0] * forward + kGroundSensorPosMm[g][1] * left;
    double sum = 0, sumAmbient = 0;
    for (const Vec2 &d : spot) {
      // The spot's offsets run along the table's axes and do not turn with the robot.
      const Floor f = arena.floorAt(at + d);
      sum += floorLevel(f);
      sumAmbient += floorAmbient(f);
    }
    // A sensor partly on a line reads in between: four light points and one dark give (4 * 900 +
    // 180) / 5 = 756.
    level[g] = sum / 5;
    ambient[g] = sumAmbient / 5;
  }
}

Readings SimRobot::readings(const Surroundings &near, std::span<const SimRobot> all,
                            Rng &noise) const {
  Readings r;
  double closeness[8];
  proximityCloseness(near, all, closeness);
  // Each jitter takes a draw from noise, so changing the order of these loops changes the readings
  // of a run with the same seed.
  for (int s = 0; s < 8; ++s) {
    const int clean =
        proximityOffset_[s] + static_cast<int>(std::lround(closeness[s] * kProximityMax));
    // With an offset of 0 and nothing in reach, the jitter alone could go below zero.
    r.proximity[s] = std::max(0, clean + jitter(noise, kProximityNoise));
    r.proximityAmbient[s] = std::max(0, kAmbientLevel + jitter(noise, kAmbientNoise));
  }
  double level[4], ambient[4];
  groundLevels(near.arena(), level, ambient);
  for (int g = 0; g < 4; ++g) {
    // Nothing under a sensor past the edge reads exactly nothing.
    r.ground[g] =
        level[g] > 0
            ? std::max(0, static_cast<int>(std::lround(level[g])) + jitter(noise, kGroundNoise))
            : 0;
    r.groundAmbient[g] = ambient[g] > 0 ? std::max(0, static_cast<int>(std::lround(ambient[g])) +
                                                          jitter(noise, kGroundAmbientNoise))
                                        : 0;
  }
  r.accX = 0;
  r.accY = 0;
  r.accZ = kAccOneG;
  r.batteryAdc = static_cast<int>(std::lround(battery_));
  r.status = 0;
  r.tvRemote = 0;
  r.selector = selector_;
  // Steps count from the robot's creation; an odometry restart clears the estimated pose but not
  // these.
  r.leftSteps = stepsOf(leftTravel_);
  r.rightSteps = stepsOf(rightTravel_);
  // A quarter turn to the left reads as 900.
  r.thetaTenthsDeg = static_cast<int>(std::lround(radToDeg(odometry_.heading) * 10));
  r.xMm = static_cast<int>(std::lround(odometry_.position.x));
  r.yMm = static_cast<int>(std::lround(odometry_.position.y));
  return r;
}

// Each call moves the rotation on, so call it once per report; an extra call would skip a type.
uint8_t SimRobot::takeNextReportType() {
  const uint8_t t = kReportRotation[reportIndex_];
  reportIndex_ = (reportIndex_ + 1) % 5;
  return t;
}

}  // namespace sim
