// Takes the link down at the end of a test body, whichever way the body ends,
// before the emulated base station declared ahead of it goes: a link left up
// would transfer on a device that is no longer there.
#pragma once

#include "quibolink.h"

namespace quibo::test {

struct LinkStopper {
  LinkStopper() = default;
  LinkStopper(const LinkStopper &) = delete;
  LinkStopper &operator=(const LinkStopper &) = delete;
  ~LinkStopper() {
    stopCommunication();
    selectBaseStation(nullptr);
  }
};

}  // namespace quibo::test
