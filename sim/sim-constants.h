// Every physical constant of the simulated robots and of the default arena, in
// one place. Lengths in mm, times in microseconds unless a name says otherwise.
#pragma once

#include <cstdint>

namespace sim {

// --- Robot body and wheels ---
inline constexpr double kRobotDiameterMm = 70.0;
inline constexpr double kRobotRadiusMm = kRobotDiameterMm / 2;
inline constexpr double kWheelBaseMm = 53.0;  // distance between the two wheels' contact points
// One speed unit (the 7-bit magnitude of a speed byte) turns a wheel at 10
// motor steps per second; one step moves the wheel's rim 1/8 mm. So one speed
// unit is 1.25 mm/s, and the top speed 127 is 158.75 mm/s.
inline constexpr int64_t kStepsPerSecondPerSpeedUnit = 10;
inline constexpr double kMmPerStep = 0.125;
inline constexpr double kMmPerSecondPerSpeedUnit = kStepsPerSecondPerSpeedUnit * kMmPerStep;

// --- Proximity sensors (8, around the body at its rim) ---
// Directions relative to the heading, degrees, counterclockwise positive:
// 0 front-right, 1 right-front, 2 right, 3 back-right, 4 back-left, 5 left,
// 6 left-front, 7 front-left.
inline constexpr double kProximityAngleDeg[8] = {-15, -45, -90, -150, 150, 90, 45, 15};
// A reading is kProximityMax at kProximitySaturationMm or nearer (measured from
// the sensor along its axis), 0 from kProximityRangeMm on, and rises as the
// square of the closeness in between.
inline constexpr int kProximityMax = 3000;
inline constexpr double kProximitySaturationMm = 5.0;
inline constexpr double kProximityRangeMm = 60.0;
// Each sensor looks along its axis and along two rays this far to either side,
// which count for kProximitySideWeight of a reading on the axis.
inline constexpr double kProximityConeDeg = 20.0;
inline constexpr double kProximitySideWeight = 0.7;
// Offsets of the uncalibrated sensors, drawn per robot and sensor from
// 0..kProximityOffsetMax; a sensor calibration sets them to 0.
inline constexpr int kProximityOffsetMax = 60;
inline constexpr int kProximityNoise = 3;  // readings jitter by up to +-this
inline constexpr int kAmbientLevel = 400;  // ambient proximity reading in room light
inline constexpr int kAmbientNoise = 10;

// --- Ground sensors (4, under the front of the body) ---
// Positions in the robot's frame: forward, left of the centre. 0 left,
// 1 front-left, 2 front-right, 3 right.
inline constexpr double kGroundSensorPosMm[4][2] = {{20, 15}, {28, 6}, {28, -6}, {20, -15}};
inline constexpr int kGroundLight = 900;  // light floor
inline constexpr int kGroundDark = 180;   // on the dark line
inline constexpr int kGroundVoid = 0;     // past the table's edge
inline constexpr int kGroundNoise = 4;
inline constexpr int kGroundAmbientLevel = 40;
inline constexpr int kGroundAmbientNoise = 3;
// A sensor reads the floor over a small spot: the centre and four points
// this far around it, averaged.
inline constexpr double kGroundSpotMm = 2.0;
// Cliff avoidance sees the edge where a ground sensor reads less than this
// (the dark line reads well above it).
inline constexpr int kCliffThreshold = 60;

// --- Accelerometer: a robot standing flat feels 1 g on Z only ---
inline constexpr int kAccOneG = 64;

// --- Battery: ADC counts, full at 934 and above, empty at 780 ---
inline constexpr double kBatteryStartAdc = 960;
inline constexpr double kBatteryEmptyAdc = 780;
// Drain per second: awake and standing, plus a share per speed unit of each
// wheel (both wheels at 127 drain about 0.05 counts/s, some 9 minutes from
// the start to the end of "full"); a sleeping robot drains nothing.
inline constexpr double kBatteryIdleDrainPerSecond = 0.005;
inline constexpr double kBatteryDrainPerSpeedUnitSecond = 0.045 / 254;

// --- Obstacle avoidance (first flags byte 0x40) ---
// Forward speed falls to 0 once the danger (the largest weighted front
// proximity, 0..1) reaches 1 / kAvoidBrake.
inline constexpr double kAvoidBrake = 1.5;
inline constexpr double kAvoidTurnGain = 1.5;

// --- Time ---
// Simulated time advances in sub-steps of at most this length, so that a
// fast robot moves less than 0.4 mm between two looks at its sensors.
inline constexpr int64_t kMaxSubStepUs = 2000;
// In real-time mode a longer gap between two exchanges (a paused link) moves
// the robots by at most this much simulated time.
inline constexpr int64_t kMaxRealTimeGapUs = 1000000;

// --- Default arena: a table with walls on three sides and its edge on the
// right, a dark ring and a dark line before the edge ---
inline constexpr double kDefaultTableWidthMm = 1200;
inline constexpr double kDefaultTableHeightMm = 800;
inline constexpr double kDefaultLineWidthMm = 20;
inline constexpr double kDefaultRing[3] = {450, 400, 250};  // centre x, y, radius
inline constexpr double kDefaultEdgeLineX = 950;            // from y 100 to 700
inline constexpr double kDefaultEdgeLineInsetMm = 100;      // from the bottom and the top side
// When a joining robot finds no free spot, the default table grows upward by
// this much (two rows of robots with their free-spot room) and looks again.
inline constexpr double kDefaultGrowStepMm = 220;
inline constexpr double kMaxDefaultTableHeightMm = 10000;
// Where the first four robots that join without a start pose stand, facing +x.
inline constexpr double kHomeSpots[4][2] = {{110, 205}, {110, 335}, {110, 465}, {110, 595}};
// A free spot keeps this much room to walls, edges and other robots.
inline constexpr double kFreeSpotMarginMm = 40;

// --- Bounds ---
inline constexpr int kMaxSimRobots = 128;
inline constexpr int kMaxPathPoints = 4096;      // per robot; older points are thinned out
inline constexpr int64_t kPathSampleUs = 50000;  // a path point every 50 ms of simulated time

}  // namespace sim
