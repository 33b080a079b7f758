// Runs a test program in the pacing mode that QUIBO_TEST_PACING names
// ("low-cpu"; anything else, or nothing, the default), so that the same
// tests check the pacing and delivery rules in both modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "quibolink.h"

namespace {

class PacingFromEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const char *mode = std::getenv("QUIBO_TEST_PACING");
    setPacingMode(mode && std::strcmp(mode, "low-cpu") == 0 ? QUIBO_PACING_LOW_CPU
                                                            : QUIBO_PACING_SPIN);
  }
};

const testing::Environment *const registered =
    testing::AddGlobalTestEnvironment(new PacingFromEnvironment);

}  // namespace
