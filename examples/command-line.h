/* The examples' command lines: -h or --help prints the usage; a word that
 * is not a whole number in range, or an argument too many, ends the program
 * with status 2 before it touches a robot. */
#ifndef EXAMPLES_COMMAND_LINE_H
#define EXAMPLES_COMMAND_LINE_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* usage: the program's synopsis, e.g. "drive-to-wall [ADDRESS]". */
static void check_command_line(int argc, char **argv, int most_arguments, const char *usage) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      printf("usage: %s\n", usage);
      exit(0);
    }
  }
  if (argc - 1 > most_arguments) {
    fprintf(stderr, "too many arguments (at most %d)\nusage: %s\n", most_arguments, usage);
    exit(2);
  }
}

/* The whole number text spells, low..high; else the usage and status 2. */
static int number_argument(const char *text, const char *what, long low, long high,
                           const char *usage) {
  char *end = NULL;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high) {
    fprintf(stderr, "%s must be a whole number %ld..%ld, not \"%s\"\nusage: %s\n", what, low, high,
            text, usage);
    exit(2);
  }
  return (int)value;
}

#endif /* EXAMPLES_COMMAND_LINE_H */
