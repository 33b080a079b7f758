// The picture writer's thread.
#include "periodic-picture.h"

#include <algorithm>

#include "problem-lines.h"

namespace sim {

PeriodicPicture::PeriodicPicture(std::string path, std::chrono::milliseconds interval, Take take)
    : path_(std::move(path)), interval_(interval), take_(std::move(take)) {
  thread_ = std::thread([this] { run(); });
}

PeriodicPicture::~PeriodicPicture() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicPicture::run() {
  using Clock = std::chrono::steady_clock;
  auto wait = interval_;
  bool failing = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, wait, [this] { return stop_; })) return;
    }
    const auto started = Clock::now();
    const std::optional<Picture> picture = take_();
    if (!picture) return;
    std::string error;
    const bool written = writeFileAtomically(path_, renderSvg(*picture), error);
    // One message when writing starts to fail, not one a second.
    if (!written && !failing) {
      tellProblem("cannot write the picture to '" + path_ + "': " + error);
    }
    failing = !written;
    // A large picture is written less often, so that it costs a small share
    // of one processor.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    wait = std::max(interval_, 10 * took);
  }
}

}  // namespace sim
