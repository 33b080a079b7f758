/* The topics of the quibolink bus: names, types and QoS as the table in
 * msg/quibolink_bus.idl gives them, and the watch on a reader's writers. */
#include "quibobus.h"

#include <dds/ddsrt/sync.h>
#include <stdlib.h>

/* What readers or writers of a topic keep: the last depth samples, or, for
 * a reader, all (depth 0) up to QUIBOBUS_HISTORY_DEPTH, beyond which it holds
 * its writers back rather than drop what they sent. A writer keeps what a
 * reader has not yet acknowledged up to its depth: keeping all would make one
 * stopped reader block the writer for everyone. */
typedef struct Side {
  int reliable;
  int depth;
  int lease; /* liveliness lease of QUIBOBUS_LEASE_MS: offered (writer), asked for (reader) */
  int transientLocal; /* a writer keeps its last depth for late joiners; a reader asks for them */
} Side;

typedef struct TopicSetting {
  const char *name;
  const dds_topic_descriptor_t *type;
  Side reader;
  Side writer;
} TopicSetting;

/* Writers are reliable throughout, so that ROS 2's default readers match. */
static const TopicSetting settings[] = {
    /* A reader that takes every 10 ms misses no state of 8 stations of 100
     * robots; a lost state is worth resending only while it is recent. */
    [QUIBO_TOPIC_ROBOT_STATE] = {.name = "rt/quibolink/robot_state",
                                 .type = &quibolink_msg_dds__RobotState__desc,
                                 .reader = {.reliable = 0, .depth = 1000},
                                 .writer = {.reliable = 1, .depth = 100, .lease = 1}},
    [QUIBO_TOPIC_ROBOT_COMMAND] = {.name = "rt/quibolink/robot_command",
                                   .type = &quibolink_msg_dds__RobotCommand__desc,
                                   .reader = {.reliable = 1, .depth = 0},
                                   .writer = {.reliable = 1,
                                              .depth = QUIBOBUS_HISTORY_DEPTH,
                                              .lease = 1}},
    /* Every request gets its answer: nothing overwrites one on the way. */
    [QUIBO_TOPIC_DELIVERY_REQUEST] = {.name = "rt/quibolink/delivery_request",
                                      .type = &quibolink_msg_dds__DeliveryRequest__desc,
                                      .reader = {.reliable = 1, .depth = 0},
                                      .writer = {.reliable = 1,
                                                 .depth = QUIBOBUS_HISTORY_DEPTH,
                                                 .lease = 1}},
    /* A writer keeps its results for late joiners: a bridge that comes back
     * from a stall reads which requests the others answered meanwhile. */
    [QUIBO_TOPIC_DELIVERY_RESULT] = {.name = "rt/quibolink/delivery_result",
                                     .type = &quibolink_msg_dds__DeliveryResult__desc,
                                     .reader = {.reliable = 1, .depth = 0},
                                     .writer = {.reliable = 1,
                                                .depth = QUIBOBUS_HISTORY_DEPTH,
                                                .transientLocal = 1}},
    /* Each writer keeps its own last Station for late joiners; a reader keeps
     * those of many stations. Only writers with a lease match its readers. */
    [QUIBO_TOPIC_STATION] =
        {.name = "rt/quibolink/station",
         .type = &quibolink_msg_dds__Station__desc,
         .reader = {.reliable = 1, .depth = 256, .lease = 1, .transientLocal = 1},
         .writer = {.reliable = 1, .depth = 1, .lease = 1, .transientLocal = 1}},
    /* No hold or release is lost on the way. A hold outlives its writer, so
     * the bridge asks for no lease. */
    [QUIBO_TOPIC_ROBOT_HOLD] = {.name = "rt/quibolink/robot_hold",
                                .type = &quibolink_msg_dds__RobotHold__desc,
                                .reader = {.reliable = 1, .depth = 0},
                                .writer = {.reliable = 1, .depth = QUIBOBUS_HISTORY_DEPTH}},
    /* A station's held robots, kept as its Station is. */
    [QUIBO_TOPIC_STATION_HOLDS] =
        {.name = "rt/quibolink/station_holds",
         .type = &quibolink_msg_dds__StationHolds__desc,
         .reader = {.reliable = 1, .depth = 256, .lease = 1, .transientLocal = 1},
         .writer = {.reliable = 1, .depth = 1, .lease = 1, .transientLocal = 1}},
    /* A summary replaces the last of its station: only the newest matters.
     * A reader keeps those of many stations, and takes them often. */
    [QUIBO_TOPIC_FLEET_SUMMARY] = {.name = "rt/quibolink/fleet_summary",
                                   .type = &quibolink_msg_dds__FleetSummary__desc,
                                   .reader = {.reliable = 0, .depth = 256},
                                   .writer = {.reliable = 1, .depth = 1, .lease = 1}},
};

static const TopicSetting *settingOf(QuiboTopic topic) {
  if ((unsigned)topic >= sizeof settings / sizeof settings[0]) return NULL;
  return &settings[topic];
}

static dds_qos_t *qosOf(const Side *side) {
  dds_qos_t *qos = dds_create_qos();
  if (side->reliable) {
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  } else {
    dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  }
  dds_qset_durability(
      qos, side->transientLocal ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  /* What a writer keeps for late joiners is its durability service's history
   * (by default the last one): its own depth. */
  if (side->transientLocal && side->depth > 0) {
    dds_qset_durability_service(qos, 0, DDS_HISTORY_KEEP_LAST, side->depth, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
  }
  if (side->depth > 0) {
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, side->depth);
  } else {
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, DDS_LENGTH_UNLIMITED);
    dds_qset_resource_limits(qos, QUIBOBUS_HISTORY_DEPTH, DDS_LENGTH_UNLIMITED,
                             DDS_LENGTH_UNLIMITED);
  }
  dds_qset_liveliness(qos, DDS_LIVELINESS_AUTOMATIC,
                      side->lease ? DDS_MSECS(QUIBOBUS_LEASE_MS) : DDS_INFINITY);
  return qos;
}

const char *quibobus_topic_name(QuiboTopic topic) {
  const TopicSetting *setting = settingOf(topic);
  return setting ? setting->name : NULL;
}

dds_entity_t quibobus_create_topic(dds_entity_t participant, QuiboTopic topic) {
  const TopicSetting *setting = settingOf(topic);
  if (!setting) return DDS_RETCODE_BAD_PARAMETER;
  /* The topic's QoS would fill in what an endpoint's own leaves unset: the
   * endpoints set all that matters themselves. */
  return dds_create_topic(participant, setting->type, setting->name, NULL, NULL);
}

dds_qos_t *quibobus_create_qos(QuiboTopic topic, int writer) {
  const TopicSetting *setting = settingOf(topic);
  if (!setting) return NULL;
  return qosOf(writer ? &setting->writer : &setting->reader);
}

static dds_entity_t createEndpoint(dds_entity_t participant, QuiboTopic topic, int writer,
                                   const dds_qos_t *given, const dds_listener_t *listener) {
  dds_qos_t *qos = given ? NULL : quibobus_create_qos(topic, writer);
  if (!given && !qos) return DDS_RETCODE_BAD_PARAMETER;
  const dds_entity_t t = quibobus_create_topic(participant, topic);
  const dds_qos_t *use = given ? given : qos;
  const dds_entity_t e = t < 0    ? t
                         : writer ? dds_create_writer(participant, t, use, listener)
                                  : dds_create_reader(participant, t, use, listener);
  if (qos) dds_delete_qos(qos);
  return e;
}

dds_entity_t quibobus_create_reader(dds_entity_t participant, QuiboTopic topic) {
  return createEndpoint(participant, topic, 0, NULL, NULL);
}

dds_entity_t quibobus_create_writer(dds_entity_t participant, QuiboTopic topic) {
  return createEndpoint(participant, topic, 1, NULL, NULL);
}

/* Filled by Cyclone DDS's threads through the listener, emptied by the
 * reader's owner: both under the lock. */
struct QuiboBusWriterWatch {
  ddsrt_mutex_t lock;
  QuiboBusWriterEvent *events;
  int count;
  int room;
};

/* Called once for each writer whose liveliness changes: the status carries
 * that writer's handle and whether it became alive or not. A writer that
 * lapsed and is then removed (deleted, or its participant's lease ended)
 * changes only the count of writers not alive: it goes once more. */
static void onLivelinessChanged(dds_entity_t reader, const dds_liveliness_changed_status_t status,
                                void *arg) {
  (void)reader;
  QuiboBusWriterWatch *watch = arg;
  if (status.alive_count_change == 0 && status.not_alive_count_change >= 0) return;
  ddsrt_mutex_lock(&watch->lock);
  if (watch->count == watch->room) {
    const int room = watch->room ? 2 * watch->room : 64;
    QuiboBusWriterEvent *grown = realloc(watch->events, (size_t)room * sizeof *grown);
    if (grown) {
      watch->events = grown;
      watch->room = room;
    }
  }
  /* Out of memory: the event is lost, which a reader survives (a station
   * that left is seen again when it writes) better than a crash. */
  if (watch->count < watch->room) {
    watch->events[watch->count].writer = status.last_publication_handle;
    watch->events[watch->count].alive = status.alive_count_change > 0;
    watch->count++;
  }
  ddsrt_mutex_unlock(&watch->lock);
}

dds_entity_t quibobus_create_watched_reader(dds_entity_t participant, QuiboTopic topic,
                                            const dds_qos_t *qos, QuiboBusWriterWatch **watch) {
  if (!watch) return DDS_RETCODE_BAD_PARAMETER;
  *watch = calloc(1, sizeof **watch);
  if (!*watch) return DDS_RETCODE_OUT_OF_RESOURCES;
  ddsrt_mutex_init(&(*watch)->lock);
  dds_listener_t *listener = dds_create_listener(*watch);
  dds_lset_liveliness_changed(listener, onLivelinessChanged);
  const dds_entity_t reader = createEndpoint(participant, topic, 0, qos, listener);
  dds_delete_listener(listener);
  if (reader < 0) {
    quibobus_free_writer_watch(*watch);
    *watch = NULL;
  }
  return reader;
}

int quibobus_take_writer_events(QuiboBusWriterWatch *watch, QuiboBusWriterEvent *events, int max) {
  if (!watch || !events || max <= 0) return 0;
  ddsrt_mutex_lock(&watch->lock);
  const int n = watch->count < max ? watch->count : max;
  for (int i = 0; i < n; ++i) events[i] = watch->events[i];
  for (int i = n; i < watch->count; ++i) watch->events[i - n] = watch->events[i];
  watch->count -= n;
  ddsrt_mutex_unlock(&watch->lock);
  return n;
}

void quibobus_free_writer_watch(QuiboBusWriterWatch *watch) {
  if (!watch) return;
  ddsrt_mutex_destroy(&watch->lock);
  free(watch->events);
  free(watch);
}
