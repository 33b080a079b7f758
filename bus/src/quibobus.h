/*
 * quibobus: the topics of the quibolink DDS bus with their types and QoS, in
 * one place for the bridge, the controllers and the tests. The table of
 * topics and QoS is in msg/quibolink_bus.idl.
 *
 * Every function takes a participant made with dds_create_participant and
 * returns a DDS entity, or a negative DDS return code; the entities belong to
 * the participant and go with it on dds_delete.
 */
#ifndef QUIBOBUS_H
#define QUIBOBUS_H

#include <dds/dds.h>

#include "quibolink_bus.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "Bus" in the names: QuiboRobotCommand is the library's own struct. */
typedef quibolink_msg_dds__RobotState_ QuiboBusRobotState;
typedef quibolink_msg_dds__RobotCommand_ QuiboBusRobotCommand;
typedef quibolink_msg_dds__DeliveryRequest_ QuiboBusDeliveryRequest;
typedef quibolink_msg_dds__DeliveryResult_ QuiboBusDeliveryResult;
typedef quibolink_msg_dds__RobotConflict_ QuiboBusRobotConflict;
typedef quibolink_msg_dds__Station_ QuiboBusStation;
typedef quibolink_msg_dds__RobotHold_ QuiboBusRobotHold;
typedef quibolink_msg_dds__StationHolds_ QuiboBusStationHolds;
typedef quibolink_msg_dds__RobotSummary_ QuiboBusRobotSummary;
typedef quibolink_msg_dds__FleetSummary_ QuiboBusFleetSummary;

typedef enum QuiboTopic {
  QUIBO_TOPIC_ROBOT_STATE,
  QUIBO_TOPIC_ROBOT_COMMAND,
  QUIBO_TOPIC_DELIVERY_REQUEST,
  QUIBO_TOPIC_DELIVERY_RESULT,
  QUIBO_TOPIC_STATION,
  QUIBO_TOPIC_ROBOT_HOLD,
  QUIBO_TOPIC_STATION_HOLDS,
  QUIBO_TOPIC_FLEET_SUMMARY
} QuiboTopic;

/* The DDS topic name, e.g. "rt/quibolink/robot_state"; NULL for another value. */
const char *quibobus_topic_name(QuiboTopic topic);

/* The topic itself, with its type and QoS. */
dds_entity_t quibobus_create_topic(dds_entity_t participant, QuiboTopic topic);

/* A reader or a writer of the topic with the topic's QoS. Writers of robot
 * states, robot commands, delivery requests, stations and fleet summaries offer a
 * liveliness lease of QUIBOBUS_LEASE_MS, so that their readers see them vanish. */
dds_entity_t quibobus_create_reader(dds_entity_t participant, QuiboTopic topic);
dds_entity_t quibobus_create_writer(dds_entity_t participant, QuiboTopic topic);

/* The QoS a reader (writer != 0: a writer) of the topic gets, to adjust
 * where a program's own needs differ (e.g. a deeper history for a reader
 * that must not miss a sample); free it with dds_delete_qos. NULL for an
 * unknown topic. */
dds_qos_t *quibobus_create_qos(QuiboTopic topic, int writer);

/* The writers a reader has seen come and go. A writer goes when it is
 * deleted or its liveliness lapses (a process that died, or stopped past its
 * lease), and comes when it matches or a lapsed one is heard again; one that
 * lapsed goes once more when it is removed (deleted, or its participant's
 * lease ended). The
 * topics have no keys, so this is how a reader tells that a station, its
 * robots' states or a commander went: by the publication handle of their
 * samples. */
typedef struct QuiboBusWriterWatch QuiboBusWriterWatch;
typedef struct QuiboBusWriterEvent {
  dds_instance_handle_t writer; /* as dds_sample_info_t.publication_handle */
  int alive;                    /* 0: it went; 1: it came */
} QuiboBusWriterEvent;

/* A reader of the topic with qos (NULL: the topic's) whose writers' comings
 * and goings collect in *watch, in the order they happened. Delete the reader
 * (or its participant) before quibobus_free_writer_watch. */
dds_entity_t quibobus_create_watched_reader(dds_entity_t participant, QuiboTopic topic,
                                            const dds_qos_t *qos, QuiboBusWriterWatch **watch);
/* Moves up to max of the events collected so far into events; their number. */
int quibobus_take_writer_events(QuiboBusWriterWatch *watch, QuiboBusWriterEvent *events, int max);
void quibobus_free_writer_watch(QuiboBusWriterWatch *watch);

#define QUIBOBUS_LEASE_MS 1000
/* How often a bridge publishes its Station. */
#define QUIBOBUS_STATION_PERIOD_MS 1000
/* How often a bridge publishes its FleetSummary: at each multiple of it on
 * its wall clock (src/beat.h), so that readers know when one comes. */
#define QUIBOBUS_SUMMARY_PERIOD_MS 100
/* A robot's alarms, in a FleetSummary and on quibodash's page alike: its own
 * reply slots over the last QUIBOBUS_REPLY_WINDOW_MS brought a report less
 * than QUIBOBUS_LOW_LINK_PERCENT of the time (the alarm stays until they
 * bring one QUIBOBUS_LOW_LINK_CLEAR_PERCENT of the time or more, so that a
 * robot about the threshold does not flap; reply-share.h), battery below
 * this percent, no report for this long. */
#define QUIBOBUS_REPLY_WINDOW_MS 10000
#define QUIBOBUS_LOW_LINK_PERCENT 50
#define QUIBOBUS_LOW_LINK_CLEAR_PERCENT 60
#define QUIBOBUS_LOW_BATTERY_PERCENT 20
#define QUIBOBUS_SILENT_AFTER_MS 2000
/* The most samples a reader of commands, requests, results or holds keeps
 * before it holds its writers back, and a writer of them keeps for a reader
 * that has not yet acknowledged them: a burst of up to this many is never
 * lost. */
#define QUIBOBUS_HISTORY_DEPTH 8192

#ifdef __cplusplus
}
#endif

#endif /* QUIBOBUS_H */
