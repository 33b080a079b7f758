// Plane geometry for the arena: points, segments, and the distances along a
// ray that the proximity sensors measure.
#pragma once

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
// first crossing of the segment or of the circle, if there is one.
std::optional<double> rayToSegment(Vec2 origin, Vec2 dir, const Segment &s);
std::optional<double> rayToCircle(Vec2 origin, Vec2 dir, Vec2 centre, double radius);

// Angle in (-pi, pi].
double wrapAngle(double radians);

inline constexpr double kPi = 3.14159265358979323846;
inline double degToRad(double d) { return d * kPi / 180.0; }
inline double radToDeg(double r) { return r * 180.0 / kPi; }

}  // namespace sim
