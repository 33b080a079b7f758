/*
 * quibobus: the topics of the quibolink DDS bus with their types and QoS, in
 * one place for the bridge, the controllers and the tests. The table of
 * topics, keys and QoS is in msg/quibolink_bus.idl.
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

typedef quibolink_msg_dds__RobotState_ QuiboRobotState;
/* "Bus" in this one: QuiboRobotCommand is the library's own struct. */
typedef quibolink_msg_dds__RobotCommand_ QuiboBusRobotCommand;
typedef quibolink_msg_dds__DeliveryRequest_ QuiboDeliveryRequest;
typedef quibolink_msg_dds__DeliveryResult_ QuiboDeliveryResult;
typedef quibolink_msg_dds__Station_ QuiboStation;

typedef enum QuiboTopic {
  QUIBO_TOPIC_ROBOT_STATE,
  QUIBO_TOPIC_ROBOT_COMMAND,
  QUIBO_TOPIC_DELIVERY_REQUEST,
  QUIBO_TOPIC_DELIVERY_RESULT,
  QUIBO_TOPIC_STATION
} QuiboTopic;

/* The DDS topic name, e.g. "rt/quibolink/robot_state"; NULL for another value. */
const char *quibobus_topic_name(QuiboTopic topic);

/* The topic itself, with its type and QoS. */
dds_entity_t quibobus_create_topic(dds_entity_t participant, QuiboTopic topic);

/* A reader or a writer of the topic with the topic's QoS. Writers of robot
 * commands and of stations also offer a liveliness lease of
 * QUIBOBUS_LEASE_MS, so that their readers see them vanish. */
dds_entity_t quibobus_create_reader(dds_entity_t participant, QuiboTopic topic);
dds_entity_t quibobus_create_writer(dds_entity_t participant, QuiboTopic topic);

/* The QoS a reader (writer != 0: a writer) of the topic gets, to adjust
 * where a program's own needs differ (e.g. a deeper history for a reader
 * that must not miss a sample); free it with dds_delete_qos. NULL for an
 * unknown topic. */
dds_qos_t *quibobus_create_qos(QuiboTopic topic, int writer);

#define QUIBOBUS_LEASE_MS 1000
/* How often a bridge publishes its Station. */
#define QUIBOBUS_STATION_PERIOD_MS 1000

#ifdef __cplusplus
}
#endif

#endif /* QUIBOBUS_H */
