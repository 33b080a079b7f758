// quibobridge: one base station's robots on the DDS bus. Stops cleanly on
// SIGINT and SIGTERM.
#include "bridge-main.h"

int main(int argc, char **argv) { return bridge::bridgeMain(argc, argv); }
