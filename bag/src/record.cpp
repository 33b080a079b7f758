// The recorder: one reader per topic, whose samples are taken serialized
// (Cyclone DDS's serdata: the bytes as they came on the wire, with their
// encapsulation header) straight into the open chunk. The chunk goes to
// the file once a second, or once full, so that a recorder that dies loses
// a second at most.
#include "record.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bus-topics.h"
#include "clocks.h"
#include "human-units.h"
#include "mcap-writer.h"
#include "participant.h"

namespace bag {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Reliable, and keeping the last 8192 of each topic: a lost datagram is
// sent again, and a recorder that falls behind (a disk that stalls) drops
// its oldest samples rather than hold a bridge or a controller back, as a
// reader that keeps all would.
constexpr int kHistory = 8192;
constexpr int kBatch = 64;
constexpr auto kTick = std::chrono::seconds(1);  // the chunk's age at most, and the progress line
constexpr auto kWait = std::chrono::milliseconds(50);  // how soon a stop is seen

struct Recorded {
  BusTopic topic;
  dds_entity_t reader = 0;
  uint16_t channel = 0;
  uint32_t sequence = 0;
};

// The QoS its writers offer, as rosbag2 writes it in the channel's
// offered_qos_profiles (rmw's numbers: history 1 keep last, 2 keep all;
// reliability 1 reliable, 2 best effort; durability 1 transient local, 2
// volatile; liveliness 1 automatic; a duration of 0 is the default,
// infinite), so that ros2 bag play offers the same.
std::string offeredQosYaml(QuiboTopic topic) {
  dds_qos_t *qos = quibobus_create_qos(topic, 1);
  dds_reliability_kind_t reliability = DDS_RELIABILITY_RELIABLE;
  dds_duration_t blocking = 0;
  dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
  dds_history_kind_t history = DDS_HISTORY_KEEP_LAST;
  int32_t depth = 1;
  dds_liveliness_kind_t liveliness = DDS_LIVELINESS_AUTOMATIC;
  dds_duration_t lease = DDS_INFINITY;
  dds_qget_reliability(qos, &reliability, &blocking);
  dds_qget_durability(qos, &durability);
  dds_qget_history(qos, &history, &depth);
  dds_qget_liveliness(qos, &liveliness, &lease);
  dds_delete_qos(qos);
  const bool keepAll = history == DDS_HISTORY_KEEP_ALL;
  const int64_t leaseNs = lease == DDS_INFINITY ? 0 : lease;
  const auto duration = [](const char *name, int64_t ns) {
    return std::string("  ") + name + ":\n    sec: " + std::to_string(ns / 1000000000) +
           "\n    nsec: " + std::to_string(ns % 1000000000) + "\n";
  };
  return "- history: " + std::string(keepAll ? "2" : "1") +
         "\n  depth: " + std::to_string(keepAll ? 0 : depth) +
         "\n  reliability: " + (reliability == DDS_RELIABILITY_RELIABLE ? "1" : "2") +
         "\n  durability: " + (durability == DDS_DURABILITY_TRANSIENT_LOCAL ? "1" : "2") + "\n" +
         duration("deadline", 0) + duration("lifespan", 0) + "  liveliness: 1\n" +
         duration("liveliness_lease_duration", leaseNs) +
         "  avoid_ros_namespace_conventions: false\n";
}

void say(const std::string &line) { std::fprintf(stderr, "quibobag: %s\n", line.c_str()); }

}  // namespace

int record(const Options &options, const std::atomic<bool> &stop) {
  std::string error;
  std::vector<BusTopic> topics;
  if (!selectTopics(options.topics, topics, error)) {
    say(error);
    return kExitUsage;
  }
  const std::string path = options.file.empty()
                               ? "quibobag-" + fileTimeText(quibo::wallNanos()) + ".mcap"
                               : options.file;
  std::unique_ptr<bus::Participant> participant = bus::Participant::join(error);
  if (!participant) {
    say(error);
    return kExitFailure;
  }

  // The readers first: a bus that refuses one leaves no file behind.
  std::vector<Recorded> recorded;
  std::vector<TopicType> types;
  for (const BusTopic &topic : topics) {
    dds_qos_t *qos = quibobus_create_qos(topic.topic, 0);
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, kHistory);
    dds_qset_resource_limits(qos, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    const std::string what = topic.shortName + " reader";
    const dds_entity_t reader = participant->reader(topic.topic, what.c_str(), qos);
    dds_delete_qos(qos);
    if (participant->failed()) {
      say(participant->error());
      return kExitFailure;
    }
    TopicType type;
    if (!typeOfTopic(dds_get_topic(reader), type, error)) {
      say(topic.rosName + " is not recorded: " + error);
      dds_delete(reader);
      continue;
    }
    Recorded r;
    r.topic = topic;
    r.reader = reader;
    recorded.push_back(r);
    types.push_back(type);
  }
  if (recorded.empty()) {
    say("no topic to record");
    return kExitFailure;
  }

  McapSettings settings;
  settings.profile = "ros2";
  settings.library = "quibobag " QUIBOBAG_VERSION;
  std::unique_ptr<McapWriter> writer = McapWriter::create(path, settings, error);
  if (!writer) {
    say(error);
    return kExitFailure;
  }
  std::vector<std::pair<std::string, uint16_t>> schemaIds;  // one schema per type
  for (size_t i = 0; i < recorded.size(); ++i) {
    const TopicType &type = types[i];
    uint16_t schemaId = 0;
    for (const auto &[name, id] : schemaIds) {
      if (name == type.rosType) schemaId = id;
    }
    if (schemaId == 0) {
      schemaId = writer->addSchema(type.rosType, "ros2msg", type.schemaText);
      schemaIds.emplace_back(type.rosType, schemaId);
    }
    recorded[i].channel =
        writer->addChannel(schemaId, recorded[i].topic.rosName, "cdr",
                           {{"offered_qos_profiles", offeredQosYaml(recorded[i].topic.topic)}});
  }
  const dds_entity_t waitset = dds_create_waitset(participant->handle());
  for (const Recorded &r : recorded) {
    dds_waitset_attach(waitset, dds_create_readcondition(r.reader, DDS_ANY_STATE), 0);
  }

  // Log times on the wall clock's scale, counted on the monotonic clock so
  // that they never go back: messages are in the order they came.
  const auto steadyStart = Clock::now();
  const auto wallStart = static_cast<uint64_t>(quibo::wallNanos());
  const auto logTimeNow = [&] {
    return wallStart + static_cast<uint64_t>(nanoseconds(Clock::now() - steadyStart).count());
  };
  const auto end = options.durationS > 0
                       ? steadyStart + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.durationS))
                       : Clock::time_point::max();
  say("recording " + std::to_string(recorded.size()) + " topics to " + path +
      (options.durationS > 0 ? "" : "; Ctrl-C ends it"));

  const bool terminal = isatty(STDERR_FILENO) == 1;
  const auto progress = [&](bool last) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - steadyStart);
    const std::string line = "quibobag: recording " + path + ": " +
                             std::to_string(seconds.count()) + " s, " +
                             std::to_string(writer->messagesWritten()) + " messages, " +
                             bytesText(writer->bytesWritten()) + " written";
    // On a terminal the line is rewritten in place.
    if (terminal) {
      std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    } else if (!last) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };

  struct ddsi_serdata *samples[kBatch];
  dds_sample_info_t infos[kBatch];
  const auto takeAll = [&] {
    for (Recorded &r : recorded) {
      for (;;) {
        const dds_return_t n = dds_takecdr(r.reader, samples, kBatch, infos, 0);
        if (n <= 0) break;
        const uint64_t logTime = logTimeNow();
        for (int i = 0; i < n; ++i) {
          if (infos[i].valid_data) {
            const uint32_t size = ddsi_serdata_size(samples[i]);
            const uint64_t published = infos[i].source_timestamp > 0
                                           ? static_cast<uint64_t>(infos[i].source_timestamp)
                                           : logTime;
            const auto room = writer->addMessage(r.channel, r.sequence++, logTime, published, size);
            ddsi_serdata_to_ser(samples[i], 0, size, room.data());
          }
          ddsi_serdata_unref(samples[i]);
        }
        if (n < kBatch) break;
      }
    }
  };

  auto nextTick = steadyStart + kTick;
  for (;;) {
    const bool ending = stop.load() || Clock::now() >= end;
    takeAll();
    if (writer->failed() || ending) break;
    if (Clock::now() >= nextTick) {
      writer->flushChunk();
      progress(false);
      while (nextTick <= Clock::now()) nextTick += kTick;
    }
    const Clock::duration wait =
        std::min({Clock::duration(kWait), nextTick - Clock::now(), end - Clock::now()});
    dds_waitset_wait(waitset, nullptr, 0,
                     std::max<int64_t>(0, std::chrono::duration_cast<nanoseconds>(wait).count()));
  }
  if (writer->failed()) {
    if (terminal) std::fputc('\n', stderr);
    say(writer->error() + "; the file holds what was written before");
    return kExitFailure;
  }
  writer->close();
  if (terminal) progress(true);
  if (writer->failed()) {
    say(writer->error());
    return kExitFailure;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s",
                std::chrono::duration<double>(Clock::now() - steadyStart).count());
  say("wrote " + path + ": " + std::to_string(writer->messages()) + " messages on " +
      std::to_string(recorded.size()) + " topics in " + std::to_string(writer->chunks()) +
      " chunks, " + seconds + ", " + bytesText(writer->bytesWritten()));
  return kExitOk;
}

}  // namespace bag
