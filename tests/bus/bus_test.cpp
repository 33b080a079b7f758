// quibobus on its own, on the test's private loopback bus: each topic's QoS
// as the table in msg/quibolink_bus.idl gives it, the watch on a reader's
// writers, taking samples batch by batch, and joining with the errors named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <vector>

#include "../sim/temp-dir.h"
#include "bus-harness.h"
#include "participant.h"
#include "poll-until.h"
#include "take-samples.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Checks the bus library against real DDS entities inside the test process, and the README's
// one-machine configuration against real child processes. The fixture puts its tests on a private
// loopback domain and hands out participants that join it. One test reads back the QoS built for
// each topic, one follows samples and writer events from one participant to another, and one
// provokes failures to see which is reported. The last test stands outside the fixture: it takes
// its configuration from the README and passes it to the joiner programs through their
// environment.
class Bus : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the configuration is in place before any
  // participant is made here.
  static void SetUpTestSuite() { bustest::useLoopbackBus(); }

  // A failed join is recorded with its error but does not stop the test; the result is then null,
  // so callers assert on it before using it.
  static std::unique_ptr<bus::Participant> join() {
    std::string error;
    auto participant = bus::Participant::join(error);
    EXPECT_TRUE(participant) << error;
    return participant;
  }
};

// One row of the expected table: a topic seen from its reader or its writer side, with the
// settings its QoS must have.
struct QosCase {
  QuiboTopic topic;
  const char *name;
  bool writer;
  bool reliable;
  bool transientLocal;
  int depth;   // keep last depth; 0: keep all, up to QUIBOBUS_HISTORY_DEPTH
  bool lease;  // liveliness of QUIBOBUS_LEASE_MS; otherwise none
};

TEST_F(Bus, EachTopicHasItsNameAndTheQosOfTheTable) {
  constexpr int kDeep = QUIBOBUS_HISTORY_DEPTH;
  const QosCase cases[] = {
      {QUIBO_TOPIC_ROBOT_STATE, "rt/quibolink/robot_state", false, false, false, 1000, false},
      {QUIBO_TOPIC_ROBOT_STATE, "rt/quibolink/robot_state", true, true, false, 100, true},
      {QUIBO_TOPIC_ROBOT_COMMAND, "rt/quibolink/robot_command", false, true, false, 0, false},
      {QUIBO_TOPIC_ROBOT_COMMAND, "rt/quibolink/robot_command", true, true, false, kDeep, true},
      {QUIBO_TOPIC_DELIVERY_REQUEST, "rt/quibolink/delivery_request", false, true, false, 0, false},
      {QUIBO_TOPIC_DELIVERY_REQUEST, "rt/quibolink/delivery_request", true, true, false, kDeep,
       true},
      {QUIBO_TOPIC_DELIVERY_RESULT, "rt/quibolink/delivery_result", false, true, false, 0, false},
      {QUIBO_TOPIC_DELIVERY_RESULT, "rt/quibolink/delivery_result", true, true, true, kDeep, false},
      {QUIBO_TOPIC_STATION, "rt/quibolink/station", false, true, true, 256, true},
      {QUIBO_TOPIC_STATION, "rt/quibolink/station", true, true, true, 1, true},
      {QUIBO_TOPIC_ROBOT_HOLD, "rt/quibolink/robot_hold", false, true, false, 0, false},
      {QUIBO_TOPIC_ROBOT_HOLD, "rt/quibolink/robot_hold", true, true, false, kDeep, false},
      {QUIBO_TOPIC_STATION_HOLDS, "rt/quibolink/station_holds", false, true, true, 256, true},
      {QUIBO_TOPIC_STATION_HOLDS, "rt/quibolink/station_holds", true, true, true, 1, true},
      {QUIBO_TOPIC_FLEET_SUMMARY, "rt/quibolink/fleet_summary", false, false, false, 256, false},
      {QUIBO_TOPIC_FLEET_SUMMARY, "rt/quibolink/fleet_summary", true, true, false, 1, true},
  };
  // Each row builds a fresh QoS and reads the settings back through Cyclone DDS's getters, whose
  // return value tells whether the setting is present at all. The topic and side in what identify
  // the failing row.
  for (const QosCase &c : cases) {
    const std::string what = std::string(c.name) + (c.writer ? " writer" : " reader");
    EXPECT_STREQ(quibobus_topic_name(c.topic), c.name);
    dds_qos_t *qos = quibobus_create_qos(c.topic, c.writer);
    ASSERT_NE(qos, nullptr) << what;
    dds_reliability_kind_t reliability{};
    dds_duration_t blocking = 0;
    ASSERT_TRUE(dds_qget_reliability(qos, &reliability, &blocking)) << what;
    EXPECT_EQ(reliability == DDS_RELIABILITY_RELIABLE, c.reliable) << what;
    dds_durability_kind_t durability{};
    ASSERT_TRUE(dds_qget_durability(qos, &durability)) << what;
    EXPECT_EQ(durability == DDS_DURABILITY_TRANSIENT_LOCAL, c.transientLocal) << what;
    dds_history_kind_t history{};
    int32_t depth = 0;
    ASSERT_TRUE(dds_qget_history(qos, &history, &depth)) << what;
    // Depth 0 marks the keep-all rows. Keep-all has no depth of its own, so the limit to check is
    // the sample count in the resource limits.
    if (c.depth > 0) {
      EXPECT_EQ(history, DDS_HISTORY_KEEP_LAST) << what;
      EXPECT_EQ(depth, c.depth) << what;
    } else {
      EXPECT_EQ(history, DDS_HISTORY_KEEP_ALL) << what;
      int32_t samples = 0, instances = 0, perInstance = 0;
      ASSERT_TRUE(dds_qget_resource_limits(qos, &samples, &instances, &perInstance)) << what;
      EXPECT_EQ(samples, kDeep) << what << ": holds its writers back from here on";
    }
    dds_liveliness_kind_t liveliness{};
    dds_duration_t lease = 0;
    ASSERT_TRUE(dds_qget_liveliness(qos, &liveliness, &lease)) << what;
    // Without a lease the duration must be infinite; a finite one would let a silent writer be
    // declared gone.
    EXPECT_EQ(lease, c.lease ? DDS_MSECS(QUIBOBUS_LEASE_MS) : DDS_INFINITY) << what;
    dds_delete_qos(qos);
  }
  // A value just past the fleet summary stands for a topic the library does not know. Both
  // functions must answer with null instead of falling back to some other topic.
  const auto unknown = static_cast<QuiboTopic>(QUIBO_TOPIC_FLEET_SUMMARY + 1);
  EXPECT_EQ(quibobus_topic_name(unknown), nullptr);
  EXPECT_EQ(quibobus_create_qos(unknown, 0), nullptr);
}

// More samples than one batch of takeSamples, from a writer that then leaves.
TEST_F(Bus, AWatchedReaderTakesEverySampleAndSeesItsWriterComeAndGo) {
  // Two participants, so that the writer can leave the bus while the reader and its watch stay.
  const auto readerSide = join();
  auto writerSide = join();
  ASSERT_TRUE(readerSide && writerSide);
  QuiboBusWriterWatch *watch = nullptr;
  const dds_entity_t reader =
      readerSide->watchedReader(QUIBO_TOPIC_ROBOT_COMMAND, "command reader", &watch);
  const dds_entity_t writer = writerSide->writer(QUIBO_TOPIC_ROBOT_COMMAND, "command writer");
  ASSERT_FALSE(readerSide->failed() || writerSide->failed())
      << readerSide->error() << writerSide->error();
  // The command topic is volatile: a sample written before the reader has matched would not be
  // delivered later. Writing therefore waits for the match.
  ASSERT_TRUE(quibo::test::pollUntil([&] {
    dds_publication_matched_status_t matched{};
    dds_get_publication_matched_status(writer, &matched);
    return matched.current_count == 1;
  }));

  constexpr int kSamples = 150;
  for (int address = 1; address <= kSamples; ++address) {
    QuiboBusRobotCommand command{};
    command.address = address;
    ASSERT_EQ(dds_write(writer, &command), DDS_RETCODE_OK);
  }
  std::vector<int> taken;
  std::vector<dds_instance_handle_t> writers;
  // Samples may arrive over several polls, so each round appends to what the earlier ones took.
  // The two vectors grow together, one writer handle for each address.
  ASSERT_TRUE(quibo::test::pollUntil([&] {
    bus::takeSamples<QuiboBusRobotCommand>(
        reader, [&](const QuiboBusRobotCommand &c, const dds_sample_info_t &info) {
          if (!info.valid_data) return;
          taken.push_back(c.address);
          writers.push_back(info.publication_handle);
        });
    return taken.size() >= kSamples;
  })) << taken.size();
  // Comparing with the full list 1 to 150 shows a lost, repeated or reordered sample, which a
  // count alone could miss.
  std::vector<int> written;
  for (int address = 1; address <= kSamples; ++address) written.push_back(address);
  EXPECT_EQ(taken, written) << "every sample once, in the order written";
  const dds_instance_handle_t handle = writers.front();
  // All 150 samples must carry the same handle, as there is a single writer.
  EXPECT_EQ(std::count(writers.begin(), writers.end(), handle), kSamples);

  std::vector<QuiboBusWriterEvent> events;
  // Collects events across calls and looks at the newest one. After the wait for 1 has succeeded,
  // the wait for 0 can end only when a further event arrives.
  const auto eventsUntil = [&](int alive) {
    return quibo::test::pollUntil([&] {
      QuiboBusWriterEvent batch[4];
      const int n = quibobus_take_writer_events(watch, batch, 4);
      events.insert(events.end(), batch, batch + n);
      return !events.empty() && events.back().alive == alive;
    });
  };
  ASSERT_TRUE(eventsUntil(1));
  EXPECT_EQ(events.back().writer, handle) << "the writer is known by its samples' handle";
  // Destroying the participant takes its writer along, which the watch must report as an event
  // with alive at 0.
  writerSide.reset();  // it leaves the bus
  ASSERT_TRUE(eventsUntil(0));
  EXPECT_EQ(events.back().writer, handle);
}

TEST_F(Bus, AParticipantNamesTheFirstEntityThatItCouldNotMake) {
  const auto participant = join();
  ASSERT_TRUE(participant);
  const auto unknown = static_cast<QuiboTopic>(QUIBO_TOPIC_FLEET_SUMMARY + 1);
  // DDS entity handles are positive and error codes negative, hence the comparisons with 0. This
  // first success shows that failed() and error() stay clear until something goes wrong.
  EXPECT_GT(participant->writer(QUIBO_TOPIC_STATION, "station writer"), 0);
  EXPECT_FALSE(participant->failed());
  EXPECT_TRUE(participant->error().empty());

  QuiboBusWriterWatch *watch = nullptr;
  EXPECT_LT(participant->watchedReader(unknown, "odd reader", &watch), 0);
  EXPECT_EQ(watch, nullptr) << "no watch for a reader that was not made";
  // A second failure under another name: the error checked below must still name the odd reader,
  // the first one.
  EXPECT_LT(participant->reader(unknown, "other reader"), 0);
  EXPECT_TRUE(participant->failed());
  EXPECT_EQ(participant->error(), std::string("cannot create the odd reader: ") +
                                      dds_strretcode(DDS_RETCODE_BAD_PARAMETER));
  // The participant itself still works.
  EXPECT_GT(participant->reader(QUIBO_TOPIC_STATION, "station reader"), 0);
}

// Gives an empty string if the file cannot be opened; the searches in the test below then fail
// their assertions.
std::string readmeText() {
  std::ifstream in(QUIBO_README_PATH);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The README's configuration for every process on one machine admits as
// many processes as the README says, each with a participant index of its
// own (on a domain and with a discovery tag of the test's, so that nothing
// else on the machine meets them).
TEST(OneMachineBus, TheReadmesConfigurationAdmitsTheProcessesItPromises) {
  const std::string readme = readmeText();
  // The matches hold iterators into readme, so the text has to stay in a named string that
  // outlives them.
  std::smatch uri;
  ASSERT_TRUE(
      std::regex_search(readme, uri, std::regex("export CYCLONEDDS_URI='(<CycloneDDS>[^']*)'")));
  std::smatch promise;
  ASSERT_TRUE(std::regex_search(readme, promise,
                                std::regex("With it, up to ([0-9]+) processes of the domain")));
  const int processes = std::stoi(promise[1]);
  std::string config = uri[1];
  const int domain = 1 + static_cast<int>(getpid() % 200);
  // The lengths 8 and 11 are those of the tags being replaced. If the README's configuration
  // lacked one of them, find would return npos and replace would throw, which fails the test.
  config.replace(config.find("<Domain>"), 8, "<Domain Id=\"" + std::to_string(domain) + "\">");
  config.replace(config.find("<Discovery>"), 11,
                 "<Discovery><Tag>quibojoin-" + std::to_string(getpid()) + "</Tag>");
  simtest::TempDir dir;
  // Declared after dir and so destroyed before it: the joiners are killed while the directory of
  // their output files still exists. Until then all of them keep running, and each holds its
  // participant index.
  std::vector<std::unique_ptr<bustest::Program>> joined;
  for (int i = 0; i < processes; ++i) {
    joined.push_back(std::make_unique<bustest::Program>(
        QUIBO_BUS_JOINER_PATH, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{{"CYCLONEDDS_URI", config}},
        dir.file("joiner" + std::to_string(i))));
    // One after the other, as programs start: each takes the next free index.
    ASSERT_TRUE(quibo::test::pollUntil(
        [&] {
          // A joiner that cannot join prints its error and exits, so the wait also ends on an exit
          // instead of using up the 10 seconds. The check after it tells the two outcomes apart.
          return joined.back()->output().find("joined\n") != std::string::npos ||
                 joined.back()->waitExit(milliseconds(0)).has_value();
        },
        seconds(10)));
    EXPECT_NE(joined.back()->output().find("joined\n"), std::string::npos)
        << "process " << i + 1 << " of " << processes << ": " << joined.back()->output();
  }
}

}  // namespace
