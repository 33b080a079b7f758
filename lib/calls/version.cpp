// The runtime version query, spelled from the header's version macros so that
// the string and the macros cannot disagree.
#include "quibolink.h"

#define QUIBO_STRINGIFY_(x) #x
#define QUIBO_STRINGIFY(x) QUIBO_STRINGIFY_(x)

extern "C" const char *quibolinkVersion(void) {
  return QUIBO_STRINGIFY(QUIBOLINK_VERSION_MAJOR) "." QUIBO_STRINGIFY(
      QUIBOLINK_VERSION_MINOR) "." QUIBO_STRINGIFY(QUIBOLINK_VERSION_PATCH);
}
