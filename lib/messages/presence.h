// The lines of the base station's coming and going, and of failed exchanges
// that ended. Their state is written by the link's start before the thread
// runs, then by the communication thread, and by the stop once the thread
// has ended; nothing else reads it.
#pragma once

#include <cstdint>

// Communication thread: how the last exchange went. After failed exchanges,
// the first one that works again prints "base station back after N failed
// exchanges" (at most once a second; N counts them since the last such line).
void noteExchange(bool good);

// Whether the link holds its base station, as the lines tell it: the start
// says what it found ("Could not find/open device" when nothing), the
// communication thread each loss and each return. Every absence is told
// once, by "base station gone" and then "base station back", at most one
// such telling a second: what the limit holds back is told together when the
// next is due, at the latest at the stop, a loss and its return told
// together with the time away ("base station back (away N ms)"), a burst of
// losses as one line with its repeats.
enum class Presence : uint8_t { Held, Waiting, Gone };
void startPresence(Presence atStart);  // the link's start, before its thread runs
void tellPresence(Presence now);       // communication thread
void flushPresence();                  // communication thread: a line held back, once due

// The stop's share of flushHeldLines(): every presence line still held back.
void tellPresenceAtStop(uint64_t now);
// As if nothing had been told yet (forgetMessages()).
void forgetPresence();
