// Looking things up by place must never leave out a wall or a robot that is
// near: on small and huge tables, across cell borders, past the table's sides
// and after the robots have moved since they were filed.
#include "surroundings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "rng.h"
#include "uniform-grid.h"

namespace {

// Checks the grid and the surroundings built on it against a plain search through everything, at
// seeded random places on four table sizes. A lookup may return more than is near but must not
// leave anything out, so most checks run one way: either the item is not near, or it was found.
// Items have to be filed before they are looked up, and robots that move afterwards are covered by
// announcing their drift, not by filing them again.
struct TableCase {
  const char *name;
  double width, height;
};

void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class ByPlace : public ::testing::TestWithParam<TableCase> {};

// Somewhere on the table or up to a quarter of it past its sides.
sim::Vec2 anywhere(sim::Rng &rng, const TableCase &t) {
  // On a table 1200 wide, x runs from -300 to 1500. The braces fix the order of the two draws, x
  // before y, so a seed gives the same points everywhere.
  return {rng.uniform(-t.width / 4, t.width * 1.25), rng.uniform(-t.height / 4, t.height * 1.25)};
}

// A bare table of the case's size.
sim::Arena tableOf(const TableCase &t) {
  sim::Arena a;
  a.width = t.width;
  a.height = t.height;
  return a;
}

bool overlap(const sim::UniformGrid::Box &a, const sim::UniformGrid::Box &b) {
  // Edges count as part of a box, so boxes that only touch overlap and a single point can overlap
  // too.
  return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y;
}

}  // namespace

TEST_P(ByPlace, GridVisitsEveryItemWhoseBoxOverlapsTheLook) {
  const TableCase &t = GetParam();
  sim::Rng rng(11);
  sim::UniformGrid grid(t.width, t.height, 160);
  std::vector<sim::UniformGrid::Box> boxes;
  for (int i = 0; i < 300; ++i) {
    const sim::Vec2 a = anywhere(rng, t);
    const sim::Vec2 size{rng.uniform(0, t.width / 5), rng.uniform(0, t.height / 5)};
    // Every fifth one a single point, as a robot is filed.
    boxes.push_back({a, i % 5 == 0 ? a : a + size});
  }
  grid.fill(boxes);
  for (int q = 0; q < 300; ++q) {
    const sim::Vec2 p = anywhere(rng, t);
    const double r = rng.uniform(0, 300);
    const sim::UniformGrid::Box look{{p.x - r, p.y - r}, {p.x + r, p.y + r}};
    std::set<int> seen;
    // Returning false asks for the next item. The set hides repeats, so a visit may report an item
    // more than once when its box spans several cells.
    grid.visit(look, [&](int i) {
      seen.insert(i);
      return false;
    });
    const std::span<const int> atP = grid.itemsAt(p);
    const std::set<int> underP(atP.begin(), atP.end());
    // Unlike a visit, one cell's list must not hold an item twice; collecting it in a set would
    // make it shorter.
    EXPECT_EQ(underP.size(), atP.size()) << "an item is filed once per cell";
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
      EXPECT_TRUE(!overlap(boxes[i], look) || seen.count(i)) << "item " << i << ", look " << q;
      EXPECT_TRUE(!overlap(boxes[i], {p, p}) || underP.count(i)) << "item " << i << ", at " << q;
    }
  }
}

TEST_P(ByPlace, GridStopsWhereTheVisitSaysSo) {
  const TableCase &t = GetParam();
  sim::UniformGrid grid(t.width, t.height, 160);
  const sim::Vec2 middle{t.width / 2, t.height / 2};
  const std::vector<sim::UniformGrid::Box> boxes(3, {middle, middle});
  grid.fill(boxes);
  int visits = 0;
  const sim::UniformGrid::Box look{middle, middle};
  // All three items lie on one point. The callback says stop at the second, so the third is never
  // visited, and true tells the caller that the visit was cut short.
  EXPECT_TRUE(grid.visit(look, [&](int) { return ++visits == 2; }));
  EXPECT_EQ(visits, 2);
  EXPECT_FALSE(grid.visit(look, [](int) { return false; }));
}

TEST_P(ByPlace, EveryWallInReachIsNearAndBlocksTheBodyItTouches) {
  const TableCase &t = GetParam();
  sim::Rng rng(12);
  sim::Arena arena = tableOf(t);
  arena.sideWall[static_cast<int>(sim::Side::kLeft)] = true;
  arena.sideWall[static_cast<int>(sim::Side::kTop)] = true;
  for (int i = 0; i < 64; ++i) {
    const sim::Vec2 a = anywhere(rng, t);
    arena.extraWalls.push_back({a, a + sim::Vec2{rng.uniform(-400, 400), rng.uniform(-400, 400)}});
  }
  // The walls have to be complete by now, since the lookup is built from the arena as it stands
  // here.
  const sim::Surroundings near(arena);
  const std::vector<sim::Segment> walls = arena.walls();
  for (int q = 0; q < 2000; ++q) {
    const sim::Vec2 p = anywhere(rng, t);
    const std::span<const int> found = near.wallsNear(p);
    bool touching = false;
    for (const sim::Segment &w : walls) {
      const double d = sim::distanceToSegment(p, w);
      // Touching is noted before the reach check skips a wall, so the expected result does not
      // depend on the reach.
      touching = touching || d < sim::kRobotRadiusMm;
      if (d >= sim::kWallReachMm) continue;
      const bool listed = std::any_of(found.begin(), found.end(), [&](int i) {
        // Walls are matched by their end points, as the numbers used by the lookup need not follow
        // the order of the arena's list.
        const sim::Segment &s = near.wall(i).segment;
        return s.a.x == w.a.x && s.a.y == w.a.y && s.b.x == w.b.x && s.b.y == w.b.y;
      });
      EXPECT_TRUE(listed) << "a wall " << d << " mm from (" << p.x << ", " << p.y << ")";
    }
    // This check is exact in both directions: a body is blocked when it touches a wall or its
    // centre is off the table, and otherwise it must be free.
    EXPECT_EQ(near.bodyBlocked(p), touching || !arena.onTable(p))
        << "at (" << p.x << ", " << p.y << ")";
  }
}

TEST_P(ByPlace, EveryRobotThatDriftedIntoTheLookIsVisited) {
  const TableCase &t = GetParam();
  sim::Rng rng(13);
  const sim::Arena arena = tableOf(t);
  sim::Surroundings near(arena);
  std::vector<sim::Vec2> filed(100);
  for (sim::Vec2 &p : filed) p = anywhere(rng, t);
  near.placeRobots(static_cast<int>(filed.size()), [&](int i) { return filed[i]; });
  // Then each moves by up to more than a cell, as allowed.
  constexpr double kDrift = 250;
  near.allowDrift(kDrift / 2);
  // Allowances must add up: 125 + 125 covers the full 250 mm that a robot may move below. If the
  // second replaced the first, robots that moved further could be missed.
  near.allowDrift(kDrift / 2);
  std::vector<sim::Vec2> now = filed;
  for (sim::Vec2 &p : now) {
    p = p + rng.uniform(0, kDrift) * sim::unitAt(rng.uniform(-sim::kPi, sim::kPi));
  }
  for (int q = 0; q < 1000; ++q) {
    const sim::Vec2 p = anywhere(rng, t);
    const double radius = rng.uniform(0, 100);
    std::vector<int> seen;
    // The lookup still knows only the filed places, so it has to widen its search by the allowed
    // drift.
    near.visitRobotsNear(p, radius, [&](int i) {
      seen.push_back(i);
      return false;
    });
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), seen.size()) << "each once";
    for (int i = 0; i < static_cast<int>(now.size()); ++i) {
      const bool inside = sim::length(now[i] - p) <= radius;
      EXPECT_TRUE(!inside || std::count(seen.begin(), seen.end(), i))
          << "robot " << i << ", look " << q;
    }
  }
}

// With 160 mm cells, the 100 x 60 table fits inside one cell, and the 5000 x 150 one is a single
// row of 32. The case names become part of the test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ByPlace,
                         ::testing::Values(TableCase{"defaultSize", 1200, 800},
                                           TableCase{"smallerThanACell", 100, 60},
                                           TableCase{"longAndThin", 5000, 150},
                                           // More cells a side than the grid makes.
                                           TableCase{"huge", 40000, 30000}),
                         [](const auto &param) { return std::string(param.param.name); });
