// The communication thread's lines on their way to the program: that thread
// only puts each line (already past the limit) into a bounded queue and never
// waits, and a thread of the library's own, the line thread, hands them to
// the program's handler, or prints them, in order. So no program code and no
// slow terminal runs on the communication thread or holds it up. A full queue
// drops its oldest line; the line thread then says how many went, as a line
// of its own ("N lines dropped", on standard error) before the next one.
//
// Who writes: the communication thread puts, the line thread takes, and both
// move the queue's start (a take, a drop), each by a compare-and-swap from
// what it saw; the link's start and stop (one at a time) start and end the
// line thread. Lines of any other thread are handed over on that thread.
#pragma once

// How many lines the queue holds: at a few lines a second, several seconds'
// worth, so a handler must be stuck that long before the first is dropped.
inline constexpr int kQueuedLinkLines = 32;

// The link's start, before the communication thread starts. Should no thread
// start, the communication thread hands its lines over itself.
void startLineThread();
// The link's stop, once the communication thread has ended: every line it
// queued is handed over, then the line thread ends.
void endLineThread();
// The communication thread, as it starts: its lines go into the queue.
void markLinkThread();
// True when the line (length characters) went into the queue: the caller is
// the communication thread and the line thread runs. Never waits. Otherwise
// false: the caller hands it over itself.
bool queueLinkLine(bool onStdout, const char *line, int length);
// In a child of fork(): no line thread there, and nothing queued to tell.
void lineHandoffAfterFork();
