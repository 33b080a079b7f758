/* The topics of the quibolink bus: names, types and QoS as the table in
 * msg/quibolink_bus.idl gives them. */
#include "quibobus.h"

typedef struct TopicSetting {
  const char *name;
  const dds_topic_descriptor_t *type;
  int reliable;
  int transientLocal;
  int depth;
  int writerLease; /* writers offer a liveliness lease */
  int readerLease; /* readers ask for it too (only our own writers match then) */
  /* A writer that goes away unregisters the instance rather than disposing
   * it: the instance stays alive while another writer has it. */
  int keepOnUnregister;
} TopicSetting;

static const TopicSetting settings[] = {
    [QUIBO_TOPIC_ROBOT_STATE] = {.name = "rt/quibolink/robot_state",
                                 .type = &quibolink_msg_dds__RobotState__desc,
                                 .depth = 1},
    [QUIBO_TOPIC_ROBOT_COMMAND] = {.name = "rt/quibolink/robot_command",
                                   .type = &quibolink_msg_dds__RobotCommand__desc,
                                   .reliable = 1,
                                   .depth = 1,
                                   .writerLease = 1},
    [QUIBO_TOPIC_DELIVERY_REQUEST] = {.name = "rt/quibolink/delivery_request",
                                      .type = &quibolink_msg_dds__DeliveryRequest__desc,
                                      .reliable = 1,
                                      .depth = 100},
    [QUIBO_TOPIC_DELIVERY_RESULT] = {.name = "rt/quibolink/delivery_result",
                                     .type = &quibolink_msg_dds__DeliveryResult__desc,
                                     .reliable = 1,
                                     .depth = 100},
    /* A bridge refused for a name in use must not take the other's station away. */
    [QUIBO_TOPIC_STATION] = {.name = "rt/quibolink/station",
                             .type = &quibolink_msg_dds__Station__desc,
                             .reliable = 1,
                             .transientLocal = 1,
                             .depth = 1,
                             .writerLease = 1,
                             .readerLease = 1,
                             .keepOnUnregister = 1},
};

static const TopicSetting *settingOf(QuiboTopic topic) {
  if ((unsigned)topic >= sizeof settings / sizeof settings[0]) return NULL;
  return &settings[topic];
}

/* Topic, reader and writer QoS alike, apart from the liveliness lease and
 * what a writer does to its instances when it goes. */
static dds_qos_t *qosOf(const TopicSetting *setting, int withLease, int writer) {
  dds_qos_t *qos = dds_create_qos();
  if (setting->reliable) {
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  } else {
    dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  }
  dds_qset_durability(
      qos, setting->transientLocal ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, setting->depth);
  if (withLease) dds_qset_liveliness(qos, DDS_LIVELINESS_AUTOMATIC, DDS_MSECS(QUIBOBUS_LEASE_MS));
  if (writer && setting->keepOnUnregister) dds_qset_writer_data_lifecycle(qos, false);
  return qos;
}

const char *quibobus_topic_name(QuiboTopic topic) {
  const TopicSetting *setting = settingOf(topic);
  return setting ? setting->name : NULL;
}

dds_entity_t quibobus_create_topic(dds_entity_t participant, QuiboTopic topic) {
  const TopicSetting *setting = settingOf(topic);
  if (!setting) return DDS_RETCODE_BAD_PARAMETER;
  dds_qos_t *qos = qosOf(setting, 0, 0);
  const dds_entity_t t = dds_create_topic(participant, setting->type, setting->name, qos, NULL);
  dds_delete_qos(qos);
  return t;
}

dds_qos_t *quibobus_create_qos(QuiboTopic topic, int writer) {
  const TopicSetting *setting = settingOf(topic);
  if (!setting) return NULL;
  return qosOf(setting, writer ? setting->writerLease : setting->readerLease, writer);
}

static dds_entity_t createEndpoint(dds_entity_t participant, QuiboTopic topic, int writer) {
  dds_qos_t *qos = quibobus_create_qos(topic, writer);
  if (!qos) return DDS_RETCODE_BAD_PARAMETER;
  const dds_entity_t t = quibobus_create_topic(participant, topic);
  const dds_entity_t e = t < 0    ? t
                         : writer ? dds_create_writer(participant, t, qos, NULL)
                                  : dds_create_reader(participant, t, qos, NULL);
  dds_delete_qos(qos);
  return e;
}

dds_entity_t quibobus_create_reader(dds_entity_t participant, QuiboTopic topic) {
  return createEndpoint(participant, topic, 0);
}

dds_entity_t quibobus_create_writer(dds_entity_t participant, QuiboTopic topic) {
  return createEndpoint(participant, topic, 1);
}
