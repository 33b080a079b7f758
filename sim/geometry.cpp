// Plane geometry for the arena.
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace sim {

double length(Vec2 a) { return std::hypot(a.x, a.y); }

Vec2 unitAt(double radians) { return {std::cos(radians), std::sin(radians)}; }

Vec2 closestOnSegment(Vec2 p, const Segment &s) {
  const Vec2 d = s.b - s.a;
  const double len2 = dot(d, d);
  double t = len2 > 0 ? dot(p - s.a, d) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return s.a + t * d;
}

double distanceToSegment(Vec2 p, const Segment &s) { return length(p - closestOnSegment(p, s)); }

std::optional<double> rayToSegment(Vec2 origin, Vec2 dir, const Segment &s) {
  const Vec2 e = s.b - s.a;
  const double denom = dir.x * e.y - dir.y * e.x;
  if (std::abs(denom) < 1e-12) return std::nullopt;  // parallel: a wall seen edge-on
  const Vec2 w = s.a - origin;
  const double t = (w.x * e.y - w.y * e.x) / denom;
  const double u = (w.x * dir.y - w.y * dir.x) / denom;
  if (t < 0 || u < 0 || u > 1) return std::nullopt;
  return t;
}

std::optional<double> rayToCircle(Vec2 origin, Vec2 dir, Vec2 centre, double radius) {
  const Vec2 oc = origin - centre;
  const double b = dot(oc, dir);
  const double c = dot(oc, oc) - radius * radius;
  const double disc = b * b - c;
  if (disc < 0) return std::nullopt;
  const double root = std::sqrt(disc);
  const double t1 = -b - root;
  if (t1 >= 0) return t1;
  const double t2 = -b + root;
  if (t2 >= 0) return 0.0;  // the origin is inside the circle: touching
  return std::nullopt;
}

double wrapAngle(double radians) {
  double a = std::fmod(radians, 2 * kPi);
  if (a <= -kPi) a += 2 * kPi;
  if (a > kPi) a -= 2 * kPi;
  return a;
}

}  // namespace sim
