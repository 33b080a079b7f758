// Plane geometry for the arena: points, segments, and the distances along a
// ray that the proximity sensors measure.
#pragma once

#include <cmath>
#include <optional>

namespace sim {

struct Vec2 {
  double x = 0, y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double squaredLength(Vec2 a) { return dot(a, a); }
double length(Vec2 a);
Vec2 unitAt(double radians);  // (cos, sin)

struct Segment {
  Vec2 a, b;
};

// The point of the segment nearest to p, and the distance from p to it.
Vec2 closestOnSegment(Vec2 p, const Segment &s);
double distanceToSegment(Vec2 p, const Segment &s);
inline double squaredDistanceToSegment(Vec2 p, const Segment &s) {
  return squaredLength(p - closestOnSegment(p, s));
}

// Distance t >= 0 along the ray origin + t * dir (dir of unit length) to the
// first crossing of the segment or of the circle, if there is one. Inline:
// the proximity sensors ask this thousands of times per exchange.
inline std::optional<double> rayToSegment(Vec2 origin, Vec2 dir, const Segment &s) {
  const Vec2 e = s.b - s.a;
  const double denom = dir.x * e.y - dir.y * e.x;
  if (std::abs(denom) < 1e-12) return std::nullopt;  // parallel: a wall seen edge-on
  const Vec2 w = s.a - origin;
  const double t = (w.x * e.y - w.y * e.x) / denom;
  const double u = (w.x * dir.y - w.y * dir.x) / denom;
  if (t < 0 || u < 0 || u > 1) return std::nullopt;
  return t;
}

inline std::optional<double> rayToCircle(Vec2 origin, Vec2 dir, Vec2 centre, double radius) {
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

// Angle in (-pi, pi].
double wrapAngle(double radians);

inline constexpr double kPi = 3.14159265358979323846;
inline double degToRad(double d) { return d * kPi / 180.0; }
inline double radToDeg(double r) { return r * 180.0 / kPi; }

}  // namespace sim
