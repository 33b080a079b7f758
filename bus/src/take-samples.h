// Takes what waits in a DDS reader, batch by batch, on loaned buffers: for
// the C++ programs on the bus (the bridge, the dashboard, their tests and
// benchmarks).
#pragma once

#include <dds/dds.h>

namespace bus {

// Calls visit(sample, info) for every sample waiting in reader; info.valid_data
// tells whether the sample holds data or only tells of an instance's state
// (disposed, no writers).
template <class Sample, class Visit>
void takeSamples(dds_entity_t reader, Visit &&visit) {
  constexpr int kBatch = 64;
  void *samples[kBatch];
  dds_sample_info_t infos[kBatch];
  for (;;) {
    samples[0] = nullptr;  // loaned buffers
    const dds_return_t n = dds_take(reader, samples, infos, kBatch, kBatch);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) visit(*static_cast<const Sample *>(samples[i]), infos[i]);
    dds_return_loan(reader, samples, n);
    if (n < kBatch) return;
  }
}

}  // namespace bus
