// quibodash's side of the bus, on a loopback bus of the test's own: tiles
// from the stations' summaries, with the times of their reports on the
// dashboard's own clock whatever a station's clock says, and a reader of
// full states only while a page plots a robot.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "bus-harness.h"
#include "bus-link.h"
#include "poll-until.h"

using namespace dash;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

int64_t wallMsNow() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class BusLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::useLoopbackBus();
    std::string error;
    link_ = BusLink::open(false, error);
    ASSERT_TRUE(link_) << error;
    participant_ = dds_create_participant(DDS_DOMAIN_DEFAULT, nullptr, nullptr);
    ASSERT_GT(participant_, 0);
  }
  void TearDown() override {
    link_.reset();
    if (participant_ > 0) dds_delete(participant_);
  }

  // A station that serves these robots, written once (it is transient local).
  void station(const char *name, const std::vector<int> &robots) {
    const dds_entity_t writer = quibobus_create_writer(participant_, QUIBO_TOPIC_STATION);
    ASSERT_GT(writer, 0);
    QuiboBusStation s{};
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.serving = true;
    s.link_state = quibolink_msg_Station_Constants_LINK_RUNNING;
    std::vector<int32_t> list(robots.begin(), robots.end());
    s.robots._buffer = list.data();
    s.robots._length = s.robots._maximum = static_cast<uint32_t>(list.size());
    ASSERT_EQ(dds_write(writer, &s), DDS_RETCODE_OK);
  }

  // A tick of the dashboard's: what came, then the tiles.
  void tick() {
    const TimePoint now = SteadyClock::now();
    const int64_t wallMs = wallMsNow();
    link_->poll(fleet_, now, wallMs);
    fleet_.refresh(now, wallMs);
    std::this_thread::sleep_for(milliseconds(20));
  }

  bool ticksUntil(const std::function<bool()> &done, std::chrono::milliseconds bound) {
    return quibo::test::pollUntil(
        [&] {
          tick();
          return done();
        },
        bound);
  }

  std::unique_ptr<BusLink> link_;
  dds_entity_t participant_ = 0;
  Fleet fleet_;
};

struct ClockCase {
  const char *what;
  int address;
  int64_t sourceOffsetMs;  // of the summaries' source times from the true time
  int64_t reportAgoMs;     // when the report was, as the dashboard should tell it
};

TEST_F(BusLinkTest, ATilesReportIsTimedOnTheDashboardsClockAndItsAgeByTheStationsCount) {
  const ClockCase cases[] = {
      {"a station whose clock is an hour behind", 5, -3600 * 1000, 700},
      {"a summary held up 400 ms, from a clock that is right", 6, -400, 1100},
  };
  ASSERT_NO_FATAL_FAILURE(station("lab-t", {5, 6}));
  std::vector<dds_entity_t> writers;
  for (size_t i = 0; i < std::size(cases); ++i) {
    writers.push_back(quibobus_create_writer(participant_, QUIBO_TOPIC_FLEET_SUMMARY));
    ASSERT_GT(writers.back(), 0);
  }
  const auto write = [&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      QuiboBusRobotSummary robot{};
      robot.address = cases[i].address;
      robot.ms_since_report = 700;
      robot.reply_share = 100;
      robot.report_kinds = 0xf8;
      QuiboBusFleetSummary s{};
      std::snprintf(s.station, sizeof s.station, "lab-t");
      s.robots._buffer = &robot;
      s.robots._length = s.robots._maximum = 1;
      ASSERT_EQ(dds_write_ts(writers[i], &s, dds_time() + cases[i].sourceOffsetMs * 1000000),
                DDS_RETCODE_OK);
    }
  };
  ASSERT_TRUE(ticksUntil(
      [&] {
        write();
        return fleet_.tiles().size() == 2 && fleet_.tiles().at(5).reported &&
               fleet_.tiles().at(6).reported;
      },
      seconds(10)));
  // A few more, for the writers' clocks to be learnt from samples taken in time.
  for (int i = 0; i < 10; ++i) {
    write();
    tick();
  }
  for (const ClockCase &c : cases) {
    const Tile &tile = fleet_.tiles().at(c.address);
    EXPECT_NEAR(static_cast<double>(wallMsNow() - tile.reportedAtMs),
                static_cast<double>(c.reportAgoMs), 150)
        << c.what;
    // No station's wall clock in the age: the station's count, from when
    // the summary was taken.
    EXPECT_EQ(tile.ageTenths, 7) << c.what;
    EXPECT_EQ(tile.quality, 100) << c.what;
  }
}

int matchedReaders(dds_entity_t writer) {
  dds_publication_matched_status_t status{};
  dds_get_publication_matched_status(writer, &status);
  return static_cast<int>(status.current_count);
}

TEST_F(BusLinkTest, FullStatesAreReadOnlyWhileARobotIsWatchedAndOnlyItsAreKept) {
  ASSERT_NO_FATAL_FAILURE(station("lab-t", {5, 6}));
  const dds_entity_t summaries = quibobus_create_writer(participant_, QUIBO_TOPIC_FLEET_SUMMARY);
  const dds_entity_t states = quibobus_create_writer(participant_, QUIBO_TOPIC_ROBOT_STATE);
  ASSERT_GT(summaries, 0);
  ASSERT_GT(states, 0);
  // Once the dashboard's summary reader is found, a state reader would be too.
  ASSERT_TRUE(ticksUntil([&] { return matchedReaders(summaries) == 1; }, seconds(10)));
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(matchedReaders(states), 0) << "a state reader with no robot watched";

  fleet_.setWatched({5});
  ASSERT_TRUE(ticksUntil([&] { return matchedReaders(states) == 1; }, seconds(10)));
  const auto write = [&](int address) {
    QuiboBusRobotState s{};
    s.address = address;
    std::snprintf(s.station, sizeof s.station, "lab-t");
    s.report_kind = quibolink_msg_RobotState_Constants_REPORT_PROXIMITY;
    s.reports = 1;
    ASSERT_EQ(dds_write(states, &s), DDS_RETCODE_OK);
  };
  ASSERT_TRUE(ticksUntil(
      [&] {
        write(6);
        write(5);
        const Robot *five = fleet_.robot(5);
        return five && five->last.has_value();
      },
      seconds(10)));
  EXPECT_FALSE(fleet_.robot(5)->history.since(0).empty());
  const Robot *six = fleet_.robot(6);
  EXPECT_TRUE(!six || !six->last) << "the state of a robot nobody watches was kept";

  fleet_.setWatched({});
  EXPECT_TRUE(ticksUntil([&] { return matchedReaders(states) == 0; }, seconds(10)));
}

}  // namespace
