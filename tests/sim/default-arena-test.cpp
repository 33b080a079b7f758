// Where robots without a start pose stand in the default arena: the first four
// in a row at the left wall, every other on a free spot of its own, the table
// growing upward when it is full.
#include <gtest/gtest.h>

#include <memory>

#include "arena.h"
#include "sim-constants.h"
#include "world.h"

namespace {

std::unique_ptr<sim::World> defaultWorldWith(int robots, uint64_t seed = 1) {
  sim::WorldSetup setup;
  setup.arena = sim::defaultArena();
  setup.seed = seed;
  auto world = std::make_unique<sim::World>(std::move(setup));
  for (int i = 0; i < robots; ++i) world->findOrJoin(static_cast<uint16_t>(1000 + i));
  return world;
}

}  // namespace

TEST(DefaultArena, AHundredRobotsEachStartOnAFreeSpotOfTheirOwn) {
  for (uint64_t seed : {1u, 2u, 3u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto owned = defaultWorldWith(100, seed);
    const sim::World &world = *owned;
    const auto &robots = world.robots();
    ASSERT_EQ(robots.size(), 100u) << "every robot joined";
    const sim::Arena &arena = world.arena();
    EXPECT_EQ(arena.width, sim::kDefaultTableWidthMm) << "the table grows upward only";
    for (size_t i = 0; i < robots.size(); ++i) {
      const sim::Vec2 p = robots[i].startPose().position;
      EXPECT_FALSE(arena.blocks(p, sim::kRobotRadiusMm)) << robots[i].address();
      EXPECT_GE(arena.clearance(p), sim::kRobotRadiusMm) << robots[i].address();
      for (size_t j = i + 1; j < robots.size(); ++j) {
        // Room for the address above each disc, not only no overlap.
        EXPECT_GE(sim::length(p - robots[j].startPose().position),
                  sim::kRobotDiameterMm + sim::kFreeSpotMarginMm)
            << robots[i].address() << " and " << robots[j].address();
      }
    }
  }
}

TEST(DefaultArena, AFewRobotsKeepTheTableAndTheRowAtTheLeftWall) {
  const auto owned = defaultWorldWith(20);
  const sim::World &world = *owned;
  EXPECT_EQ(world.arena().width, 1200);
  EXPECT_EQ(world.arena().height, 800);
  ASSERT_EQ(world.robots().size(), 20u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(world.robots()[i].startPose().position.x, sim::kHomeSpots[i][0]);
    EXPECT_EQ(world.robots()[i].startPose().position.y, sim::kHomeSpots[i][1]);
  }
}

TEST(DefaultArena, GrowingMovesTheTopWallAndTheEdgeLineOnly) {
  sim::Arena arena = sim::defaultArena();
  ASSERT_TRUE(arena.grow());
  EXPECT_EQ(arena.height, 800 + sim::kDefaultGrowStepMm);
  EXPECT_EQ(arena.width, 1200);
  ASSERT_EQ(arena.lines.size(), 1u);
  EXPECT_EQ(arena.lines[0].segment.a.y, 100);
  EXPECT_EQ(arena.lines[0].segment.b.y, arena.height - 100) << "the line still ends 100 mm short";
  EXPECT_EQ(arena.rings[0].centre.y, 400);
  // The top wall stands at the new top side.
  EXPECT_TRUE(arena.blocks({600, arena.height - 10}, sim::kRobotRadiusMm));
  EXPECT_FALSE(arena.blocks({600, 800 - 10}, sim::kRobotRadiusMm));

  sim::Arena scene;  // a scene's table never grows
  scene.width = scene.height = 500;
  EXPECT_FALSE(scene.grow());
  EXPECT_EQ(scene.height, 500);
}

TEST(DefaultArena, WhatRobotsSenseFollowsTheGrownTable) {
  const auto owned = defaultWorldWith(100);
  const sim::World &world = *owned;
  const double grownTop = world.arena().height;
  ASSERT_GT(grownTop, sim::kDefaultTableHeightMm) << "the table grew";
  // Where the top wall stood at first is open floor now, and the top wall
  // stands where the table ends.
  const sim::Vec2 oldTop{600, sim::kDefaultTableHeightMm};
  EXPECT_FALSE(world.surroundings().bodyBlocked(oldTop));
  EXPECT_TRUE(world.surroundings().bodyBlocked({600, grownTop - sim::kRobotRadiusMm / 2}));
}
