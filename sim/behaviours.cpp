// Obstacle and cliff avoidance.
#include "behaviours.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "sim-constants.h"

namespace sim {

namespace {

// Between the two thresholds an earlier choice holds, so a danger hovering around 0.2 does not
// flip the turn.
constexpr double kCommitAbove = 0.2;  // danger at which a turning direction is chosen
constexpr double kReleaseBelow = 0.1;
constexpr double kTieBand = 0.05;

}  // namespace

// A positive turn is to the left (right wheel faster). The caller keeps committedTurn between
// calls: 1 left, -1 right, 0 undecided.
WheelPlan avoidObstacles(WheelPlan wanted, const double (&c)[8], int &committedTurn) {
  double forward = (wanted.left + wanted.right) / 2;
  double turn = (wanted.right - wanted.left) / 2;
  if (forward <= 0) {
    committedTurn = 0;
    return wanted;
  }
  const double danger = std::max({c[0], c[7], 0.8 * c[1], 0.8 * c[6]});
  const double onLeft = std::max({c[7], c[6], 0.6 * c[5]});
  const double onRight = std::max({c[0], c[1], 0.6 * c[2]});
  const double leftward = onRight - onLeft;  // > 0: more on the right, so turn left

  // Near ties go left: a leftward of -0.03 still gives 1.
  if (danger >= kCommitAbove && committedTurn == 0) committedTurn = leftward < -kTieBand ? -1 : 1;
  if (danger < kReleaseBelow) committedTurn = 0;

  const double brake = std::max(0.0, 1.0 - kAvoidBrake * danger);
  // With equal readings on both sides leftward is 0; taking at least danger still turns the robot.
  const double away =
      committedTurn != 0 ? committedTurn * std::max(danger, std::abs(leftward)) : leftward;
  // Uses forward before the brake scales it, so full braking still leaves a turn.
  turn = turn * brake + kAvoidTurnGain * forward * away;
  forward *= brake;
  return {forward - turn, forward + turn};
}

WheelPlan avoidCliff(WheelPlan wanted, const double (&level)[4]) {
  const bool edge =
      std::any_of(std::begin(level), std::end(level), [](double v) { return v < kCliffThreshold; });
  const double forward = (wanted.left + wanted.right) / 2;
  if (!edge || forward <= 0) return wanted;
  const double turn = (wanted.right - wanted.left) / 2;
  // Keeps only the rotation: wheels 100 and 60 become 20 and -20, and a straight drive stops.
  return {-turn, turn};
}

}  // namespace sim
