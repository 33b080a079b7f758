// The player: the recording's channels matched to the bus's topics (only
// those whose recorded schema is this build's), a writer per topic and per
// recorded station, and the messages sent at their recorded times.
#include "play.h"

#include <dds/ddsi/ddsi_cdrstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "bus-topics.h"
#include "cdr-publisher.h"
#include "live-stations.h"
#include "mcap-reader.h"

namespace bag {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longer than a station's period: by then every live station has been heard.
constexpr auto kListen = milliseconds(1500);
constexpr auto kSlice = milliseconds(20);  // how soon a stop, or a station, is seen

void say(const std::string &line) { std::fprintf(stderr, "quibobag: %s\n", line.c_str()); }

struct PlayedChannel {
  BusTopic topic;
  CdrPublisher *publisher = nullptr;
  dds_entity_t writer = 0;  // for a topic other than the stations'
  uint64_t leftOut = 0;
};

// The name and robots of a recorded Station.
bool stationClaim(std::span<const uint8_t> cdr, std::string &name, std::vector<int> &robots,
                  std::vector<char> &scratch) {
  QuiboBusStation s{};
  const dds_topic_descriptor_t &type = quibolink_msg_dds__Station__desc;
  if (!readSample(type, cdr, &s, scratch)) return false;
  name.assign(s.name, strnlen(s.name, sizeof s.name));
  robots.assign(s.robots._buffer, s.robots._buffer + s.robots._length);
  dds_stream_free_sample(&s, type.m_ops);
  return true;
}

}  // namespace

int play(const Options &options, const std::atomic<bool> &stop) {
  std::string error;
  std::vector<BusTopic> selected;
  if (!selectTopics(options.topics, selected, error)) {
    say(error);
    return kExitUsage;
  }
  if (options.topics.empty()) {
    std::erase_if(selected, [](const BusTopic &b) { return b.commandsRobots; });
  }
  std::unique_ptr<McapFile> file = McapFile::open(options.file, error);
  if (!file) {
    say(error);
    return kExitFailure;
  }
  // The channels: the summary's or, in a file without one, a first pass's.
  std::string why;
  if (!file->hasSummary()) file->forEachMessage([](auto &, auto &) { return true; }, why);

  // The publishers hold type descriptors that the participant's topics use:
  // they go after it.
  std::map<QuiboTopic, std::unique_ptr<CdrPublisher>> publishers;
  std::unique_ptr<bus::Participant> participant = bus::Participant::join(error);
  if (!participant) {
    say(error);
    return kExitFailure;
  }
  LiveStations live;
  if (!live.open(*participant, error)) {
    say(error);
    return kExitFailure;
  }

  std::map<uint16_t, PlayedChannel> channels;
  for (const auto &[id, channel] : file->channels()) {
    const auto topic = std::find_if(selected.begin(), selected.end(), [&](const BusTopic &b) {
      return channel.topic == b.rosName || channel.topic == b.ddsName;
    });
    if (topic == selected.end()) continue;
    const auto schema = file->schemas().find(channel.schemaId);
    TopicType type;
    if (!typeOfTopic(quibobus_create_topic(participant->handle(), topic->topic), type, error)) {
      say(channel.topic + " is not played: " + error);
      continue;
    }
    if (channel.messageEncoding != "cdr" || schema == file->schemas().end() ||
        schema->second.name != type.rosType || schema->second.data != type.schemaText) {
      say(channel.topic + " is not played: recorded with another definition of " + type.rosType +
          " than this build's");
      continue;
    }
    std::unique_ptr<CdrPublisher> &publisher = publishers[topic->topic];
    if (!publisher) publisher = CdrPublisher::create(participant->handle(), topic->topic, error);
    if (!publisher) {
      say(channel.topic + " is not played: " + error);
      continue;
    }
    PlayedChannel played;
    played.topic = *topic;
    played.publisher = publisher.get();
    if (topic->topic != QUIBO_TOPIC_STATION) {
      played.writer = publisher->newWriter();
      if (played.writer < 0) {
        say(channel.topic +
            " is not played: cannot create its writer: " + dds_strretcode(played.writer));
        continue;
      }
    }
    channels.emplace(id, played);
  }
  if (channels.empty()) {
    say("nothing of " + options.file + " to play");
    return kExitFailure;
  }

  char rate[48] = "the recorded speed";
  if (options.rate != 1) {
    std::snprintf(rate, sizeof rate, "%g times the recorded speed", options.rate);
  }
  say("playing " + options.file + ": " + std::to_string(channels.size()) + " topics at " + rate +
      (options.loop ? ", looped" : "") + "; Ctrl-C ends it");
  // Every live station is heard before a recorded one could be published.
  const auto listened = Clock::now() + kListen;
  while (Clock::now() < listened && !stop.load()) {
    live.update();
    std::this_thread::sleep_for(kSlice);
  }

  // A writer per recorded station, as each bridge has its own: each keeps
  // its station's latest for readers that join late.
  std::map<std::string, dds_entity_t> stationWriters;
  std::vector<char> scratch;
  uint64_t played = 0;
  int passes = 0;
  std::string refusal;
  ScanEnd end = ScanEnd::kComplete;
  const auto visit = [&, first = true, base = Clock::now(), firstLog = uint64_t{0}](
                         const McapChannel &, const McapMessage &m) mutable {
    const auto it = channels.find(m.channelId);
    if (it == channels.end()) return true;
    if (first) {
      base = Clock::now();
      firstLog = m.logTime;
      first = false;
    }
    const double since = m.logTime > firstLog ? static_cast<double>(m.logTime - firstLog) : 0;
    const auto due = base + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double, std::nano>(since / options.rate));
    for (auto now = Clock::now(); now < due; now = Clock::now()) {
      if (stop.load()) return false;
      live.update();
      std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, due - now));
    }
    if (stop.load()) return false;
    PlayedChannel &channel = it->second;
    dds_entity_t writer = channel.writer;
    bool ok = true;
    if (channel.topic.topic == QUIBO_TOPIC_STATION) {
      std::string name;
      std::vector<int> robots;
      ok = stationClaim(m.data, name, robots, scratch);
      if (ok) {
        live.update();
        refusal = live.conflictWith(name, robots);
        if (!refusal.empty()) return false;
        dds_entity_t &w = stationWriters[name];
        if (w == 0) w = channel.publisher->newWriter();
        writer = w;
      }
    }
    ok = ok && writer > 0 && channel.publisher->publish(writer, m.data);
    if (ok) {
      ++played;
    } else if (channel.leftOut++ == 0) {
      say(channel.topic.rosName + ": a message that is not one of its type; left out");
    }
    return true;
  };
  do {
    auto pass = visit;  // each pass starts its clock at its first message
    end = file->forEachMessage(pass, why);
    ++passes;
    if (end == ScanEnd::kCutShort && passes == 1) {
      say(options.file + " is " + why + ": played what came before");
    }
  } while (options.loop && end != ScanEnd::kStopped && end != ScanEnd::kMalformed && played > 0 &&
           !stop.load());

  if (!refusal.empty()) {
    say(refusal + "; not playing the recording's stations over it");
    return kExitRefused;
  }
  uint64_t leftOut = 0;
  for (const auto &[id, channel] : channels) leftOut += channel.leftOut;
  say("played " + std::to_string(played) + " messages of " + options.file +
      (passes > 1 ? " in " + std::to_string(passes) + " passes" : "") +
      (leftOut > 0 ? ", left out " + std::to_string(leftOut) : ""));
  if (end == ScanEnd::kMalformed) {
    say(options.file + ": " + why);
    return kExitFailure;
  }
  return leftOut > 0 ? kExitFailure : kExitOk;
}

}  // namespace bag
