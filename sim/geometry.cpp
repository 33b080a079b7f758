// Plane geometry for the arena.
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace sim {

// Nearest-point and angle helpers; distanceToSegment measures to the point that closestOnSegment
// finds.
double length(Vec2 a) { return std::hypot(a.x, a.y); }

Vec2 unitAt(double radians) { return {std::cos(radians), std::sin(radians)}; }

Vec2 closestOnSegment(Vec2 p, const Segment &s) {
  const Vec2 d = s.b - s.a;
  const double len2 = dot(d, d);
  // A segment of zero length gives t = 0, hence its point a.
  double t = len2 > 0 ? dot(p - s.a, d) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return s.a + t * d;
}

double distanceToSegment(Vec2 p, const Segment &s) { return length(p - closestOnSegment(p, s)); }

double wrapAngle(double radians) {
  // fmod keeps the sign: 3*pi/2 stays and ends as -pi/2.
  double a = std::fmod(radians, 2 * kPi);
  if (a <= -kPi) a += 2 * kPi;
  if (a > kPi) a -= 2 * kPi;
  return a;
}

}  // namespace sim
