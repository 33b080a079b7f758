/*
 * A ROS 2 node's view of the bus, without ROS 2: the types are those that
 * rosidl made of the shipped .msg files, named as rmw_cyclonedds names them,
 * and every reader and writer has the QoS that rmw_cyclonedds gives ROS 2's
 * default profile (reliable, volatile, keep last 10; liveliness without a
 * lease; no dispose when a writer goes), one more reader that of the
 * sensor-data profile (best effort, keep last 5). Against one bridge serving
 * ROBOT, it reads states with both profiles, the station and its fleet
 * summaries (with the robot in them), drives the
 * robot with a RobotCommand and has a DeliveryRequest answered; it prints a
 * line for each topic that worked and exits 0 when all did, within 30 s.
 *
 *   ros2-node STATION ROBOT
 */
#include <dds/dds.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quibolink/msg/DeliveryRequest.h"
#include "quibolink/msg/DeliveryResult.h"
#include "quibolink/msg/FleetSummary.h"
#include "quibolink/msg/RobotCommand.h"
#include "quibolink/msg/RobotState.h"
#include "quibolink/msg/Station.h"

#define BATCH 64

static dds_qos_t *rosQos(int sensorData) {
  dds_qos_t *qos = dds_create_qos();
  dds_qset_writer_data_lifecycle(qos, false);
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, sensorData ? 5 : 10);
  if (sensorData) {
    dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  } else {
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_INFINITY);
  }
  dds_qset_durability(qos, DDS_DURABILITY_VOLATILE);
  dds_qset_liveliness(qos, DDS_LIVELINESS_AUTOMATIC, DDS_INFINITY);
  return qos;
}

static dds_entity_t endpoint(dds_entity_t participant, const dds_topic_descriptor_t *type,
                             const char *rosTopic, int writer, int sensorData) {
  char name[128];
  snprintf(name, sizeof name, "rt%s", rosTopic);
  const dds_entity_t topic = dds_create_topic(participant, type, name, NULL, NULL);
  dds_qos_t *qos = rosQos(sensorData);
  const dds_entity_t e = topic < 0 ? topic
                         : writer  ? dds_create_writer(participant, topic, qos, NULL)
                                   : dds_create_reader(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (e < 0) {
    fprintf(stderr, "ros2-node: %s: %s\n", rosTopic, dds_strretcode(e));
    exit(1);
  }
  return e;
}

static int matched(dds_entity_t writer) {
  dds_publication_matched_status_t status;
  return dds_get_publication_matched_status(writer, &status) == 0 ? (int)status.current_count : 0;
}

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

typedef struct Seen {
  int states[2]; /* of the robot, by the default and the sensor-data reader */
  int firstSteps;
  int lastSteps;
  int station;
  int summaries; /* of the station, with the robot in them */
  int delivered;
} Seen;

static void takeStates(dds_entity_t reader, int robot, int which, Seen *seen) {
  void *samples[BATCH] = {NULL};
  dds_sample_info_t infos[BATCH];
  const int n = dds_take(reader, samples, infos, BATCH, BATCH);
  for (int i = 0; i < n; ++i) {
    const quibolink_msg_dds__RobotState_ *s = samples[i];
    if (!infos[i].valid_data || s->address != robot) continue;
    if (seen->states[which]++ == 0 && which == 0) seen->firstSteps = s->left_steps;
    if (which == 0) seen->lastSteps = s->left_steps;
  }
  if (n > 0) dds_return_loan(reader, samples, n);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ros2-node STATION ROBOT\n");
    return 2;
  }
  const char *stationName = argv[1];
  const int robot = atoi(argv[2]);
  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, NULL, NULL);
  if (participant < 0) return 1;
  const dds_entity_t states =
      endpoint(participant, &quibolink_msg_dds__RobotState__desc, "/quibolink/robot_state", 0, 0);
  const dds_entity_t sensorStates =
      endpoint(participant, &quibolink_msg_dds__RobotState__desc, "/quibolink/robot_state", 0, 1);
  const dds_entity_t stations =
      endpoint(participant, &quibolink_msg_dds__Station__desc, "/quibolink/station", 0, 0);
  const dds_entity_t results = endpoint(participant, &quibolink_msg_dds__DeliveryResult__desc,
                                        "/quibolink/delivery_result", 0, 0);
  const dds_entity_t summaries = endpoint(participant, &quibolink_msg_dds__FleetSummary__desc,
                                          "/quibolink/fleet_summary", 0, 0);
  const dds_entity_t commands = endpoint(participant, &quibolink_msg_dds__RobotCommand__desc,
                                         "/quibolink/robot_command", 1, 0);
  const dds_entity_t requests = endpoint(participant, &quibolink_msg_dds__DeliveryRequest__desc,
                                         "/quibolink/delivery_request", 1, 0);

  Seen seen = {{0, 0}, 0, 0, 0, 0, 0};
  int commanded = 0;
  int requested = 0;
  const double end = seconds() + 30;
  while (seconds() < end) {
    takeStates(states, robot, 0, &seen);
    takeStates(sensorStates, robot, 1, &seen);
    void *samples[BATCH] = {NULL};
    dds_sample_info_t infos[BATCH];
    int n = dds_take(stations, samples, infos, BATCH, BATCH);
    for (int i = 0; i < n; ++i) {
      const quibolink_msg_dds__Station_ *s = samples[i];
      if (infos[i].valid_data && strcmp(s->name, stationName) == 0 && s->serving) seen.station++;
    }
    if (n > 0) dds_return_loan(stations, samples, n);
    samples[0] = NULL;
    n = dds_take(results, samples, infos, BATCH, BATCH);
    for (int i = 0; i < n; ++i) {
      const quibolink_msg_dds__DeliveryResult_ *r = samples[i];
      if (infos[i].valid_data && r->request_id == 0x2050 &&
          r->status == quibolink_msg_DeliveryResult_Constants_DELIVERED) {
        seen.delivered++;
      }
    }
    if (n > 0) dds_return_loan(results, samples, n);
    samples[0] = NULL;
    n = dds_take(summaries, samples, infos, BATCH, BATCH);
    for (int i = 0; i < n; ++i) {
      const quibolink_msg_dds__FleetSummary_ *f = samples[i];
      if (!infos[i].valid_data || strcmp(f->station, stationName) != 0) continue;
      for (uint32_t k = 0; k < f->robots._length; ++k) {
        if (f->robots._buffer[k].address == robot) {
          seen.summaries++;
          break;
        }
      }
    }
    if (n > 0) dds_return_loan(summaries, samples, n);

    /* Commands again and again, as a ROS 2 node would, while the bridge's
     * command deadline runs. */
    if (seen.states[0] > 0 && matched(commands) > 0 && commanded++ % 20 == 0) {
      quibolink_msg_dds__RobotCommand_ c;
      memset(&c, 0, sizeof c);
      c.address = robot;
      c.left_speed = 60;
      c.right_speed = 60;
      dds_write(commands, &c);
    }
    if (!requested && seen.states[0] > 0 && matched(requests) > 0) {
      quibolink_msg_dds__DeliveryRequest_ r;
      memset(&r, 0, sizeof r);
      r.request_id = 0x2050;
      r.address = robot;
      r.timeout_ms = 5000;
      r.left_speed = 60;
      r.right_speed = 60;
      requested = dds_write(requests, &r) == DDS_RETCODE_OK;
    }
    const int drove = seen.states[0] > 0 && abs(seen.lastSteps - seen.firstSteps) > 300;
    if (seen.states[0] >= 20 && seen.states[1] >= 20 && seen.station > 0 && drove &&
        seen.delivered > 0 && seen.summaries >= 5) {
      break;
    }
    dds_sleepfor(DDS_MSECS(5));
  }
  printf("robot_state, default QoS: %d states of robot %d\n", seen.states[0], robot);
  printf("robot_state, sensor-data QoS: %d states of robot %d\n", seen.states[1], robot);
  printf("station: %d samples of station %s\n", seen.station, stationName);
  printf("fleet_summary: %d summaries with robot %d\n", seen.summaries, robot);
  printf("robot_command: robot %d drove %d steps\n", robot, abs(seen.lastSteps - seen.firstSteps));
  printf("delivery_request, delivery_result: %d delivered\n", seen.delivered);
  dds_delete(participant);
  const int ok = seen.states[0] >= 20 && seen.states[1] >= 20 && seen.station > 0 &&
                 seen.summaries >= 5 && abs(seen.lastSteps - seen.firstSteps) > 300 &&
                 seen.delivered == 1;
  return ok ? 0 : 1;
}
