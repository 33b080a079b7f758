// A transport that answers every packet at once with reports, and notes the
// monotonic time of each send for the pacing figures and of the last reply
// for the delivery figures.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMaxNotedSends = 1 << 16;

// Starts noting send times afresh; or notes none, so that one exchange is
// measured without the noting.
void startNotingSends();
void stopNotingSends();
// The base station goes away at every n-th send from now on (that send
// fails, and so does its receive) and is back at the link's next attempt
// to open it; 0: it stays.
void unplugEverySend(size_t n);
size_t notedSends();
const uint64_t *noteSendTimes();
// CPU time, in microseconds, that the sending thread (the communication
// thread) had used at the first and at the last noted send.
uint64_t senderCpuAtFirstSendUs();
uint64_t senderCpuAtLastSendUs();
// Monotonic time at which the last reply packet was handed to the library
// (while sends are noted).
uint64_t lastReplyUs();
