// Linked into the library that drives the real base station only; the
// simulator variant answers 1 from its own file.
#include "quibolink.h"

extern "C" int quibolinkIsSimulator(void) { return 0; }
