/* A program that uses quibolink as any C program would: it proves that the
 * header is plain C and that the library links and answers without hardware.
 * With the argument --simulator it expects the simulator variant. The build
 * passes the version it claims as QUIBO_EXPECTED_VERSION. */
#include <quibolink.h>
#include <stdio.h>
#include <string.h>

/* The combined number serves the preprocessor. */
#if !defined(QUIBOLINK_VERSION_NUMBER) || QUIBOLINK_VERSION_NUMBER < 10000
#error "QUIBOLINK_VERSION_NUMBER missing or below 1.0.0"
#endif

static int failures = 0;

static void expect(const char *what, int got, int want) {
  if (got != want) {
    printf("%s: got %d, want %d\n", what, got, want);
    ++failures;
  }
}

int main(int argc, char **argv) {
  const int addresses[2] = {3001, 3002};
  const int want_simulator = argc > 1 && strcmp(argv[1], "--simulator") == 0;

  expect("quibolinkIsSimulator()", quibolinkIsSimulator(), want_simulator);
  if (strcmp(quibolinkVersion(), QUIBO_EXPECTED_VERSION) != 0) {
    printf("quibolinkVersion(): got %s, want %s\n", quibolinkVersion(), QUIBO_EXPECTED_VERSION);
    ++failures;
  }
  {
    int major = 0, minor = 0, patch = 0;
    sscanf(QUIBO_EXPECTED_VERSION, "%d.%d.%d", &major, &minor, &patch);
    expect("QUIBOLINK_VERSION_NUMBER", QUIBOLINK_VERSION_NUMBER,
           major * 10000 + minor * 100 + patch);
  }

  expect("getIdFromAddress before any address", getIdFromAddress(3001), -1);
  setRobotAddresses(addresses, 2);
  expect("getIdFromAddress(3001)", getIdFromAddress(3001), 0);
  expect("getIdFromAddress(3002)", getIdFromAddress(3002), 1);
  expect("getIdFromAddress(absent)", getIdFromAddress(4711), -1);
  expect("getProximity(absent)", getProximity(4711, 0), -1);
  expect("getProximity before a reply", getProximity(3002, 0), 0);
  expect("robotIsCharging(absent)", robotIsCharging(4711), 0);
  expect("computeVerticalAngle(0, 5)", computeVerticalAngle(0, 5), 0);
  expect("computeVerticalAngle(0, -5)", computeVerticalAngle(0, -5), 180);

  if (failures == 0) {
    printf("quibolink %d.%d.%d consumer ok\n", QUIBOLINK_VERSION_MAJOR, QUIBOLINK_VERSION_MINOR,
           QUIBOLINK_VERSION_PATCH);
  }
  return failures == 0 ? 0 : 1;
}
