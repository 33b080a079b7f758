// The simulated robot's body, wheels, sensors and odometry.
#include "sim-robot.h"

#include <algorithm>
#include <cmath>

#include "behaviours.h"
#include "sim-constants.h"

namespace sim {

namespace {

constexpr uint8_t kReportRotation[5] = {kReplyProximity, kReplyGround, kReplyAmbientProximity,
                                        kReplyAmbientGround, kReplyOdometry};

// Pose after the wheels moved by dl and dr mm, along the arc they describe.
Pose advancePose(const Pose &p, double dl, double dr) {
  const double d = (dl + dr) / 2;
  const double dTheta = (dr - dl) / kWheelBaseMm;
  Pose next = p;
  if (std::abs(dTheta) < 1e-12) {
    next.position = p.position + d * unitAt(p.heading);
  } else {
    const double r = d / dTheta;
    next.position.x += r * (std::sin(p.heading + dTheta) - std::sin(p.heading));
    next.position.y -= r * (std::cos(p.heading + dTheta) - std::cos(p.heading));
  }
  next.heading = wrapAngle(p.heading + dTheta);
  return next;
}

// 0 from the end of the range on, 1 at saturation, the square in between.
double closenessAt(double distanceMm) {
  if (distanceMm <= kProximitySaturationMm) return 1.0;
  if (distanceMm >= kProximityRangeMm) return 0.0;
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
  for (int &o : proximityOffset_) o = placementRng.uniformInt(0, kProximityOffsetMax);
  path_.push_back(start.position);
}

void SimRobot::receive(const Command &c) {
  command_ = c;
  asleep_ = (c.firstFlags & kFlagSleep) != 0;
  if (c.firstFlags & kFlagCalibrateSensors) {
    for (int &o : proximityOffset_) o = 0;
  }
  // One request goes out in several packets in a row: restart once per request.
  const bool odometryRequest = (c.secondFlags & kFlagCalibrateOdometry) != 0;
  if (odometryRequest && !odometryRequestSeen_) odometry_ = Pose{};
  odometryRequestSeen_ = odometryRequest;
}

SimRobot::Wheels SimRobot::decideWheels(const Arena &arena, std::span<const SimRobot> all) {
  if (asleep_) return {};
  WheelPlan plan{static_cast<double>(command_.leftSpeed), static_cast<double>(command_.rightSpeed)};
  if (command_.firstFlags & kFlagObstacleAvoidance) {
    double closeness[8];
    proximityCloseness(arena, all, closeness);
    plan = avoidObstacles(plan, closeness, avoidTurn_);
  } else {
    avoidTurn_ = 0;
  }
  if (command_.firstFlags & kFlagCliffAvoidance) {
    double level[4], ambient[4];
    groundLevels(arena, level, ambient);
    plan = avoidCliff(plan, level);
  }
  auto toUnits = [](double v) { return static_cast<int>(std::clamp(std::lround(v), -127L, 127L)); };
  return {toUnits(plan.left), toUnits(plan.right)};
}

void SimRobot::move(Wheels w, int64_t dtUs, const Arena &arena, std::span<const SimRobot> all) {
  leftTravel_ += int64_t{w.left} * dtUs;
  rightTravel_ += int64_t{w.right} * dtUs;
  const double seconds = static_cast<double>(dtUs) / 1e6;
  const double dl = w.left * kMmPerSecondPerSpeedUnit * seconds;
  const double dr = w.right * kMmPerSecondPerSpeedUnit * seconds;
  odometry_ = advancePose(odometry_, dl, dr);
  battery_ -= (kBatteryIdleDrainPerSecond +
               kBatteryDrainPerSpeedUnitSecond * (std::abs(w.left) + std::abs(w.right))) *
              seconds;
  battery_ = std::max(battery_, kBatteryEmptyAdc);

  const Pose next = advancePose(pose_, dl, dr);
  bool blocked = arena.blocks(next.position, kRobotRadiusMm);
  for (const SimRobot &other : all) {
    if (&other == this || blocked) continue;
    const double now = length(other.pose_.position - pose_.position);
    const double then = length(other.pose_.position - next.position);
    // Robots that overlap (placed so) may still part.
    blocked = then < kRobotDiameterMm && then < now;
  }
  if (blocked) {
    pose_.heading = next.heading;  // the wheels slip; turning on the spot still works
  } else {
    pose_ = next;
  }
}

void SimRobot::recordPath(int64_t nowUs) {
  if (nowUs - lastPathUs_ < pathIntervalUs_) return;
  lastPathUs_ = nowUs;
  if (length(pose_.position - path_.back()) < 0.5) return;  // standing still
  if (static_cast<int>(path_.size()) >= kMaxPathPoints) {
    // Keep the whole path at half the detail, first point included.
    std::vector<Vec2> thinned;
    thinned.reserve(path_.size() / 2 + 1);
    for (size_t i = 0; i < path_.size(); i += 2) thinned.push_back(path_[i]);
    path_ = std::move(thinned);
    pathIntervalUs_ *= 2;
  }
  path_.push_back(pose_.position);
}

void SimRobot::proximityCloseness(const Arena &arena, std::span<const SimRobot> all,
                                  double (&closeness)[8]) const {
  for (int s = 0; s < 8; ++s) {
    const double axis = pose_.heading + degToRad(kProximityAngleDeg[s]);
    const Vec2 origin = pose_.position + kRobotRadiusMm * unitAt(axis);
    double best = 0;
    for (int ray = -1; ray <= 1; ++ray) {
      const Vec2 dir = unitAt(axis + ray * degToRad(kProximityConeDeg));
      std::optional<double> hit = arena.rayToWall(origin, dir);
      for (const SimRobot &other : all) {
        if (&other == this) continue;
        const auto t = rayToCircle(origin, dir, other.pose_.position, kRobotRadiusMm);
        if (t && (!hit || *t < *hit)) hit = t;
      }
      if (!hit) continue;
      const double weight = ray == 0 ? 1.0 : kProximitySideWeight;
      best = std::max(best, weight * closenessAt(*hit));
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
    const Vec2 at =
        pose_.position + kGroundSensorPosMm[g][0] * forward + kGroundSensorPosMm[g][1] * left;
    double sum = 0, sumAmbient = 0;
    for (const Vec2 &d : spot) {
      const Floor f = arena.floorAt(at + d);
      sum += floorLevel(f);
      sumAmbient += floorAmbient(f);
    }
    level[g] = sum / 5;
    ambient[g] = sumAmbient / 5;
  }
}

Readings SimRobot::readings(const Arena &arena, std::span<const SimRobot> all, Rng &noise) const {
  Readings r;
  double closeness[8];
  proximityCloseness(arena, all, closeness);
  for (int s = 0; s < 8; ++s) {
    const int clean =
        proximityOffset_[s] + static_cast<int>(std::lround(closeness[s] * kProximityMax));
    r.proximity[s] = std::max(0, clean + jitter(noise, kProximityNoise));
    r.proximityAmbient[s] = std::max(0, kAmbientLevel + jitter(noise, kAmbientNoise));
  }
  double level[4], ambient[4];
  groundLevels(arena, level, ambient);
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
  r.leftSteps = stepsOf(leftTravel_);
  r.rightSteps = stepsOf(rightTravel_);
  r.thetaTenthsDeg = static_cast<int>(std::lround(radToDeg(odometry_.heading) * 10));
  r.xMm = static_cast<int>(std::lround(odometry_.position.x));
  r.yMm = static_cast<int>(std::lround(odometry_.position.y));
  return r;
}

uint8_t SimRobot::takeNextReportType() {
  const uint8_t t = kReportRotation[reportIndex_];
  reportIndex_ = (reportIndex_ + 1) % 5;
  return t;
}

}  // namespace sim
