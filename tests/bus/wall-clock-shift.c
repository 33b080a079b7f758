/*
 * A machine whose wall clock is off, for the tests of programs on the bus:
 * preloaded (LD_PRELOAD), it shifts the wall clock that a program and its
 * Cyclone DDS read by QUIBO_TEST_WALL_SHIFT_S seconds (e.g. -3600: an hour
 * behind); the monotonic clock stays as it is, as a machine's does.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

static long long shiftSeconds(void) {
  static int read;
  static long long shift;
  if (!read) {
    const char *text = getenv("QUIBO_TEST_WALL_SHIFT_S");
    shift = text ? atoll(text) : 0;
    read = 1;
  }
  return shift;
}

int clock_gettime(clockid_t clock, struct timespec *t) {
  static int (*real)(clockid_t, struct timespec *);
  /* POSIX's way to a function from dlsym: through the pointer's bytes. */
  if (!real) {
    void *found = dlsym(RTLD_NEXT, "clock_gettime");
    memcpy(&real, &found, sizeof real);
  }
  const int result = real(clock, t);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    t->tv_sec += (time_t)shiftSeconds();
  }
  return result;
}

int gettimeofday(struct timeval *restrict t, void *restrict zone) {
  struct timespec now;
  (void)zone;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  t->tv_sec = now.tv_sec;
  t->tv_usec = now.tv_nsec / 1000;
  return 0;
}

time_t time(time_t *out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (out) *out = now.tv_sec;
  return now.tv_sec;
}
