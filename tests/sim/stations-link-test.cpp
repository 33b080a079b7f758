// The simulated base stations as a program lists and chooses them.
#include <gtest/gtest.h>

#include "link-fixture.h"
#include "messages.h"

using namespace simtest;

// Lists simulated stations, selects one by path or serial and opens a Link to see whether it runs.
TEST(SimStations, ListedAsManyAsTheSettingSaysAndChosenByPathOrSerial) {
  SimEnvironment env({{"QUIBO_SIM_STATIONS", "3"}, {"QUIBO_SIM_STEP_US", "10000"}});
  QuiboBaseStation found[4] = {};
  ASSERT_EQ(listBaseStations(found, 4), 3);
  EXPECT_STREQ(found[1].path, "sim-2");
  EXPECT_STREQ(found[1].serial, "QUIBOSIM2");

  for (const char *id : {"sim-3", "QUIBOSIM1"}) {
    ASSERT_EQ(selectBaseStation(id), 0);
    Link link({21});
    EXPECT_EQ(getLinkState(), QUIBO_LINK_RUNNING) << id;
  }
  // Selecting an absent station still succeeds; its absence shows only once a link tries to open
  // it.
  ASSERT_EQ(selectBaseStation("sim-4"), 0);
  forgetMessages();  // each line's first time, whatever ran before in the process
  testing::internal::CaptureStderr();
  {
    Link link({21});
    EXPECT_EQ(getLinkState(), QUIBO_LINK_WAITING) << "not present";
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not find/open device"),
            std::string::npos);
  // The selection outlasts the Link objects, so it is cleared for whatever test runs next.
  selectBaseStation(nullptr);
}

TEST(SimStations, NoneWhenTheSettingSaysNone) {
  SimEnvironment env(std::map<std::string, std::string>{{"QUIBO_SIM_STATIONS", "0"}});
  // A null array is fine here because its stated size is 0.
  EXPECT_EQ(listBaseStations(nullptr, 0), 0);
}
