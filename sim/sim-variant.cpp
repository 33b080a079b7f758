// The simulator variant says what it is, so that a program (or the Python
// package) can tell which library the loader gave it.
#include "quibolink.h"

extern "C" int quibolinkIsSimulator(void) { return 1; }
