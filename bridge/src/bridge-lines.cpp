// Rate-limited lines, and Cyclone DDS's log turned into them.
#include "bridge-lines.h"

#include <dds/dds.h>
#include <dds/ddsrt/log.h>

#include <cstdio>
#include <utility>

#include "clocks.h"

namespace bridge {

namespace {

constexpr size_t kMaxKinds = 256;  // beyond: one kind for the rest

}  // namespace

LineLimiter::LineLimiter(std::function<void(const std::string &)> write)
    : write_(std::move(write)) {}

void LineLimiter::emit(const std::string &line, uint64_t repeats) {
  write_(repeats > 0 ? line + " (repeated " + std::to_string(repeats) + " times)" : line);
}

void LineLimiter::print(std::string_view kindName, std::string_view line, uint64_t nowUs) {
  std::lock_guard lock(mutex_);
  auto it = kinds_.find(kindName);
  if (it == kinds_.end()) {
    it = kinds_.try_emplace(kinds_.size() < kMaxKinds ? std::string(kindName) : "other").first;
  }
  Kind &kind = it->second;
  uint64_t heldBack = 0;
  if (!kind.gate.due(nowUs, budget_, heldBack)) {
    kind.last = line;
    return;
  }
  // The count of repeats counts this one too.
  emit(std::string(line), heldBack > 0 ? heldBack + 1 : 0);
  kind.last.clear();
}

void LineLimiter::flush() {
  std::lock_guard lock(mutex_);
  for (auto &[name, kind] : kinds_) {
    const uint64_t heldBack = kind.gate.takeHeldBack();
    if (heldBack == 0) continue;
    emit(kind.last, heldBack > 1 ? heldBack : 0);
  }
}

namespace {

LineLimiter &processLines() {
  // One whole line in one write, so that lines of two threads never mix.
  static LineLimiter lines(
      [](const std::string &line) { std::fputs((line + "\n").c_str(), stderr); });
  return lines;
}

extern "C" void ddsLogLine(void *, const dds_log_data_t *data) {
  // The message without its header (time stamp, domain, thread).
  std::string_view text(data->message, data->size);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::string kind =
      std::string("dds ") + (data->file ? data->file : "") + ":" + std::to_string(data->line);
  busLine(kind, "quibobridge: Cyclone DDS: " + std::string(text));
}

}  // namespace

void busLine(std::string_view kind, std::string_view line) {
  processLines().print(kind, line, quibo::monotonicMicros());
}

void routeDdsLogToBusLines() { dds_set_log_sink(ddsLogLine, nullptr); }

void flushBusLines() { processLines().flush(); }

}  // namespace bridge
