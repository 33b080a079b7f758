// The robot's on-board behaviours: they bend the wheel speeds that the host
// asked for, the way the robot's own firmware would.
#pragma once

namespace sim {

struct WheelPlan {
  double left = 0, right = 0;  // speed units
};

// Obstacle avoidance: while the host drives forward, brake for what the front
// sensors see and turn away from it. committedTurn (+1 left, -1 right, 0 none)
// keeps one turning direction until the way ahead is clear, so that a corner
// does not make the robot waver.
WheelPlan avoidObstacles(WheelPlan wanted, const double (&closeness)[8], int &committedTurn);

// Cliff avoidance: no forward motion while a ground sensor sees the edge;
// turning on the spot and backing off stay possible.
WheelPlan avoidCliff(WheelPlan wanted, const double (&groundLevel)[4]);

}  // namespace sim
