/*
 * swarm-controller: obstacle avoidance for every robot of every station on
 * the quibolink DDS bus, from one loop. It reads every RobotState, steers
 * each robot away from what its proximity sensors see with a RobotCommand,
 * and prints, per station, the robots seen and how often their states come.
 *
 *   swarm-controller [--speed 1..127] [--report-every SECONDS]
 *
 * DDS settings come from CYCLONEDDS_URI. On SIGINT or SIGTERM it commands
 * every robot it drove to stop, then leaves the bus.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quibobus.h"

#define MAX_ADDRESS 65535
#define MAX_STATIONS 64
#define BATCH 256
/* A command is written again when it changes, and at least this often, so
 * that a station that (re)joins gets it soon. */
#define REFRESH_US 500000
#define LOOP_MS 10

typedef struct Robot {
  int station;     /* index into stations, -1 before its first state */
  uint32_t states; /* states since the last report */
  int driven;
  QuiboBusRobotCommand command; /* the last one written */
  uint64_t writtenUs;
} Robot;

typedef struct Station {
  char name[64];
  int live;
  dds_instance_handle_t writer; /* of its last sample */
} Station;

static Robot robots[MAX_ADDRESS + 1];
static Station stations[MAX_STATIONS];
static int stationCount;
static volatile sig_atomic_t stopRequested;

static void requestStop(int sig) {
  (void)sig;
  stopRequested = 1;
}

static uint64_t nowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

static int stationIndex(const char *name) {
  for (int i = 0; i < stationCount; ++i) {
    if (strcmp(stations[i].name, name) == 0) return i;
  }
  if (stationCount == MAX_STATIONS) return -1;
  snprintf(stations[stationCount].name, sizeof stations[stationCount].name, "%s", name);
  return stationCount++;
}

static int clampSpeed(int v) { return v > 127 ? 127 : v < -127 ? -127 : v; }

/* What a sensor sees beyond its offset and noise: 0 far, up to ~3000 touching. */
static int seen(int reading) { return reading > 150 ? reading - 150 : 0; }

/* Proximity sensors 0 and 7 look ahead, 1 and 2 to the right, 5 and 6 to the
 * left: slow down for what is ahead, and turn away from the nearer side. */
static void avoid(const QuiboBusRobotState *s, int speed, QuiboBusRobotCommand *c) {
  const int *p = s->proximity;
  const int front = seen(p[0]) > seen(p[7]) ? seen(p[0]) : seen(p[7]);
  const int right = seen(p[0]) + seen(p[1]) + seen(p[2]) / 2;
  const int left = seen(p[7]) + seen(p[6]) + seen(p[5]) / 2;
  int forward = speed - speed * front / 1000;
  if (forward < -speed / 2) forward = -speed / 2;
  int turn = speed * (right - left) / 1000;
  if (front > 300 && abs(turn) < speed / 2) turn = speed; /* head-on: pick a side */
  memset(c, 0, sizeof *c);
  c->address = s->address;
  c->left_speed = (int8_t)clampSpeed(forward - turn);
  c->right_speed = (int8_t)clampSpeed(forward + turn);
  c->green = front > 300 ? 0 : 100;
  c->red = front > 300 ? 100 : 0;
}

/* Calls visit for every sample waiting in reader, on loaned buffers. */
typedef void (*Visit)(const void *sample, const dds_sample_info_t *info, void *context);
static void takeAll(dds_entity_t reader, Visit visit, void *context) {
  void *samples[BATCH];
  dds_sample_info_t infos[BATCH];
  dds_return_t n;
  do {
    samples[0] = NULL;
    n = dds_take(reader, samples, infos, BATCH, BATCH);
    for (int i = 0; i < n; ++i) visit(samples[i], &infos[i], context);
    if (n > 0) dds_return_loan(reader, samples, n);
  } while (n == BATCH);
}

typedef struct Steering {
  dds_entity_t writer;
  int speed;
} Steering;

static void steer(const void *sample, const dds_sample_info_t *info, void *context) {
  const QuiboBusRobotState *s = sample;
  const Steering *steering = context;
  if (!info->valid_data || s->address < 1 || s->address > MAX_ADDRESS) return;
  Robot *r = &robots[s->address];
  r->station = stationIndex(s->station);
  r->states++;
  QuiboBusRobotCommand c;
  avoid(s, steering->speed, &c);
  const uint64_t now = nowUs();
  if (r->driven && memcmp(&c, &r->command, sizeof c) == 0 && now - r->writtenUs < REFRESH_US) {
    return;
  }
  if (dds_write(steering->writer, &c) == DDS_RETCODE_OK) {
    r->command = c;
    r->writtenUs = now;
    r->driven = 1;
  }
}

static void noteStation(const void *sample, const dds_sample_info_t *info, void *context) {
  const QuiboBusStation *s = sample;
  (void)context;
  if (!info->valid_data || !s->serving) return;
  const int k = stationIndex(s->name);
  if (k < 0) return;
  if (!stations[k].live) {
    printf("station %s up on host %s: %u robots\n", s->name, s->host, s->robots._length);
  }
  stations[k].live = 1;
  stations[k].writer = info->publication_handle;
}

/* A station whose writer went (it stopped, or vanished past its lease). */
static void noteStationsGone(QuiboBusWriterWatch *watch) {
  QuiboBusWriterEvent events[64];
  int n;
  while ((n = quibobus_take_writer_events(watch, events, 64)) > 0) {
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < stationCount && !events[i].alive; ++k) {
        if (!stations[k].live || stations[k].writer != events[i].writer) continue;
        printf("station %s gone\n", stations[k].name);
        stations[k].live = 0;
      }
    }
  }
}

/* Per station: the robots whose states came since the last report, and how
 * many states per second each. */
static void report(double seconds) {
  for (int k = 0; k < stationCount; ++k) {
    uint32_t seenRobots = 0;
    uint64_t states = 0;
    for (int a = 1; a <= MAX_ADDRESS; ++a) {
      if (robots[a].station == k && robots[a].states > 0) {
        seenRobots++;
        states += robots[a].states;
        robots[a].states = 0;
      }
    }
    if (seenRobots == 0) continue;
    printf("%s: %u robots, %.1f states/s each\n", stations[k].name, seenRobots,
           (double)states / seenRobots / seconds);
  }
  fflush(stdout);
}

static void stopAll(dds_entity_t writer) {
  for (int a = 1; a <= MAX_ADDRESS; ++a) {
    if (!robots[a].driven) continue;
    QuiboBusRobotCommand c;
    memset(&c, 0, sizeof c);
    c.address = a;
    dds_write(writer, &c);
  }
}

static int parseArgs(int argc, char **argv, int *speed, int *reportSeconds) {
  for (int i = 1; i < argc; ++i) {
    char *end = NULL;
    if (i + 1 >= argc) return 0;
    const long v = strtol(argv[i + 1], &end, 10);
    if (*argv[i + 1] == '\0' || *end != '\0') return 0;
    if (strcmp(argv[i], "--speed") == 0 && v >= 1 && v <= 127) {
      *speed = (int)v;
    } else if (strcmp(argv[i], "--report-every") == 0 && v >= 1 && v <= 3600) {
      *reportSeconds = (int)v;
    } else {
      return 0;
    }
    ++i;
  }
  return 1;
}

int main(int argc, char **argv) {
  int speed = 40;
  int reportSeconds = 2;
  if (!parseArgs(argc, argv, &speed, &reportSeconds)) {
    fprintf(stderr, "usage: swarm-controller [--speed 1..127] [--report-every SECONDS]\n");
    return 2;
  }
  for (int a = 0; a <= MAX_ADDRESS; ++a) robots[a].station = -1;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);

  const dds_entity_t participant = dds_create_participant(DDS_DOMAIN_DEFAULT, NULL, NULL);
  if (participant < 0) {
    fprintf(stderr, "swarm-controller: cannot join the DDS bus: %s\n", dds_strretcode(participant));
    return 1;
  }
  const dds_entity_t states = quibobus_create_reader(participant, QUIBO_TOPIC_ROBOT_STATE);
  QuiboBusWriterWatch *stationWriters = NULL;
  const dds_entity_t stationReader =
      quibobus_create_watched_reader(participant, QUIBO_TOPIC_STATION, NULL, &stationWriters);
  const dds_entity_t commands = quibobus_create_writer(participant, QUIBO_TOPIC_ROBOT_COMMAND);
  if (states < 0 || stationReader < 0 || commands < 0) {
    fprintf(stderr, "swarm-controller: cannot create the readers and writer\n");
    dds_delete(participant);
    quibobus_free_writer_watch(stationWriters);
    return 1;
  }
  printf("swarm-controller: avoiding obstacles at speed %d\n", speed);
  fflush(stdout);
  Steering steering = {commands, speed};
  uint64_t lastReport = nowUs();
  while (!stopRequested) {
    takeAll(stationReader, noteStation, NULL);
    noteStationsGone(stationWriters);
    takeAll(states, steer, &steering);
    fflush(stdout);
    const uint64_t now = nowUs();
    if (now - lastReport >= (uint64_t)reportSeconds * 1000000u) {
      report((double)(now - lastReport) / 1e6);
      lastReport = now;
    }
    dds_sleepfor(DDS_MSECS(LOOP_MS));
  }
  stopAll(commands);
  dds_delete(participant);
  quibobus_free_writer_watch(stationWriters);
  printf("swarm-controller: stopped\n");
  return 0;
}
