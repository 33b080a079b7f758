// The tap: serialized samples taken and decoded by Cyclone DDS itself.
#include "bus-tap.h"

#include <dds/ddsi/ddsi_serdata.h>

#include <cstring>
#include <stdexcept>

#include "sample-json.h"

namespace bagtest {

namespace {

using std::chrono::milliseconds;

// Keep-last depth for one instance. The collector empties the readers about every 5 ms, so a burst
// has to fit in here between two passes, or newer samples push out older ones before they are
// taken.
constexpr int kHistory = 20000;

// Gives "" when the sample does not deserialize, and then leaves name and serving as they were.
// Those two are written for a Station only, so the calls for other types pass null.
template <class Sample>
std::string decoded(ddsi_serdata *sd, const dds_topic_descriptor_t &type, std::string *name,
                    bool *serving) {
  // Zeroed first, because deserializing may reuse the pointers and sequence buffers it finds in
  // the sample, and garbage there would be followed.
  Sample s{};
  if (!ddsi_serdata_to_sample(sd, &s, nullptr, nullptr)) return "";
  std::string json = jsonOf(s);
  if constexpr (std::is_same_v<Sample, QuiboBusStation>) {
    *name = s.name;
    *serving = s.serving;
  }
  // Frees what the sample points to but not the sample, which is on the stack. The JSON and the
  // name are copied out before this.
  dds_sample_free(&s, &type, DDS_FREE_CONTENTS);
  return json;
}

}  // namespace

// The constructor makes a reader for each of these, and collect() has a case for each. A topic
// added here without a case there would be stored with empty JSON.
const std::vector<QuiboTopic> &BusTap::topics() {
  static const std::vector<QuiboTopic> known{
      QUIBO_TOPIC_ROBOT_STATE,     QUIBO_TOPIC_ROBOT_COMMAND, QUIBO_TOPIC_DELIVERY_REQUEST,
      QUIBO_TOPIC_DELIVERY_RESULT, QUIBO_TOPIC_STATION,       QUIBO_TOPIC_ROBOT_HOLD,
      QUIBO_TOPIC_STATION_HOLDS,   QUIBO_TOPIC_FLEET_SUMMARY};
  return known;
}

BusTap::BusTap() {
  std::string error;
  participant_ = bus::Participant::join(error);
  if (!participant_) throw std::runtime_error("cannot join the test's DDS domain: " + error);
  for (const QuiboTopic topic : topics()) {
    // Start from the bus's own QoS for the topic and override what the tap needs. Resource limits
    // must not be below the history depth, or DDS rejects the QoS as inconsistent, so they are
    // lifted along with it.
    dds_qos_t *qos = quibobus_create_qos(topic, 0);
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, kHistory);
    dds_qset_resource_limits(qos, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    readers_[topic] = participant_->reader(topic, "tap reader", qos);
    dds_delete_qos(qos);
  }
  commands_ = participant_->writer(QUIBO_TOPIC_ROBOT_COMMAND, "command writer");
  requests_ = participant_->writer(QUIBO_TOPIC_DELIVERY_REQUEST, "request writer");
  if (participant_->failed()) throw std::runtime_error(participant_->error());
  // Started last: collect() walks readers_ without the lock, so the map must be complete by now. A
  // throw above also leaves no running thread behind.
  collector_ = std::thread([this] {
    while (!stop_.load()) {
      collect();
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
}

// The join has to end before the members go, since the thread uses the readers, the maps and the
// mutex.
BusTap::~BusTap() {
  stop_.store(true);
  collector_.join();
}

// Taking removes the samples from the reader, so none is stored twice. Each reader is emptied in
// batches: 150 waiting samples come as 64, 64 and 22, and the short batch ends the loop.
void BusTap::collect() {
  constexpr int kBatch = 64;
  ddsi_serdata *taken[kBatch];
  dds_sample_info_t infos[kBatch];
  for (const auto &[topic, reader] : readers_) {
    for (;;) {
      const dds_return_t n = dds_takecdr(reader, taken, kBatch, infos, 0);
      if (n <= 0) break;
      // One time for the whole batch: when it was taken, which can be a pass later than when it
      // arrived.
      const auto now = bustest::Clock::now();
      std::lock_guard lock(mutex_);
      for (int i = 0; i < n; ++i) {
        // Samples without valid data tell of a change of the instance's state, such as a dispose,
        // and have nothing to store.
        if (infos[i].valid_data) {
          TapSample s;
          s.at = now;
          s.cdr.resize(ddsi_serdata_size(taken[i]));
          ddsi_serdata_to_ser(taken[i], 0, s.cdr.size(), s.cdr.data());
          std::string name;
          bool serving = false;
          switch (topic) {
            case QUIBO_TOPIC_ROBOT_STATE:
              s.json = decoded<QuiboBusRobotState>(taken[i], quibolink_msg_dds__RobotState__desc,
                                                   nullptr, nullptr);
              break;
            case QUIBO_TOPIC_ROBOT_COMMAND:
              s.json = decoded<QuiboBusRobotCommand>(
                  taken[i], quibolink_msg_dds__RobotCommand__desc, nullptr, nullptr);
              break;
            case QUIBO_TOPIC_DELIVERY_REQUEST:
              s.json = decoded<QuiboBusDeliveryRequest>(
                  taken[i], quibolink_msg_dds__DeliveryRequest__desc, nullptr, nullptr);
              break;
            case QUIBO_TOPIC_DELIVERY_RESULT:
              s.json = decoded<QuiboBusDeliveryResult>(
                  taken[i], quibolink_msg_dds__DeliveryResult__desc, nullptr, nullptr);
              break;
            case QUIBO_TOPIC_STATION:
              s.json = decoded<QuiboBusStation>(taken[i], quibolink_msg_dds__Station__desc, &name,
                                                &serving);
              serving_[name] = serving;
              break;
            case QUIBO_TOPIC_ROBOT_HOLD:
              s.json = decoded<QuiboBusRobotHold>(taken[i], quibolink_msg_dds__RobotHold__desc,
                                                  nullptr, nullptr);
              break;
            case QUIBO_TOPIC_STATION_HOLDS:
              s.json = decoded<QuiboBusStationHolds>(
                  taken[i], quibolink_msg_dds__StationHolds__desc, nullptr, nullptr);
              break;
            case QUIBO_TOPIC_FLEET_SUMMARY:
              s.json = decoded<QuiboBusFleetSummary>(
                  taken[i], quibolink_msg_dds__FleetSummary__desc, nullptr, nullptr);
              break;
          }
          samples_[topic].push_back(std::move(s));
        }
        // The take handed over a reference to every entry, so those without valid data are
        // released too.
        ddsi_serdata_unref(taken[i]);
      }
      if (n < kBatch) break;
    }
  }
}

// Returns a copy made under the lock, so a test can walk it while the collector goes on appending.
std::vector<TapSample> BusTap::samples(QuiboTopic topic) const {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(topic);
  return it == samples_.end() ? std::vector<TapSample>{} : it->second;
}

size_t BusTap::count(QuiboTopic topic) const {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(topic);
  return it == samples_.end() ? 0 : it->second.size();
}

// A station not heard of yet counts as not serving.
bool BusTap::serving(const std::string &station) const {
  std::lock_guard lock(mutex_);
  const auto it = serving_.find(station);
  return it != serving_.end() && it->second;
}

// The status starts zeroed, so a failed query reads as no readers.
int BusTap::commandReaders() const {
  dds_publication_matched_status_t status{};
  dds_get_publication_matched_status(commands_, &status);
  return static_cast<int>(status.current_count);
}

int BusTap::requestReaders() const {
  dds_publication_matched_status_t status{};
  dds_get_publication_matched_status(requests_, &status);
  return static_cast<int>(status.current_count);
}

void BusTap::command(const QuiboBusRobotCommand &command) const { dds_write(commands_, &command); }

void BusTap::request(const QuiboBusDeliveryRequest &request) const {
  dds_write(requests_, &request);
}

}  // namespace bagtest
