// Writes the picture of a running simulation again and again on a thread of
// its own, so that the latest state is on disk also when the program is
// killed or ends without stopping the link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "svg-picture.h"

namespace sim {

class PeriodicPicture {
 public:
  // take is called on the writer's thread and returns the picture of this
  // moment (it takes whatever lock the simulation needs), or nothing once the
  // simulation is gone.
  using Take = std::function<std::optional<Picture>()>;
  PeriodicPicture(std::string path, std::chrono::milliseconds interval, Take take);
  // Stops the writer and waits for it; a write under way is finished.
  ~PeriodicPicture();
  PeriodicPicture(const PeriodicPicture &) = delete;
  PeriodicPicture &operator=(const PeriodicPicture &) = delete;

 private:
  void run();

  const std::string path_;
  const std::chrono::milliseconds interval_;
  const Take take_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sim
