// What the library's line writers share (messages.cpp, presence.cpp): the
// once-a-second limit and the one way a line leaves, to the program's
// handler or printed.
#pragma once

#include <cstdint>

inline constexpr uint64_t kRepeatUs = 1000000;  // a repeated line at most once a second
inline constexpr uint64_t kNever = 0;           // a time stamp never taken

// Takes one of the few lines a second that all lines share; false when the
// second's lines are used up. Any thread.
bool takeLine(uint64_t now);
// One whole line, with " (repeated N times)" when repeats > 0, to the
// handler or printed in one write, so that lines of two threads never mix:
// by the line thread for the communication thread's lines (line-handoff.h),
// on the calling thread for any other's. Nothing while the lines are
// silenced. Any thread.
void deliverLine(bool onStdout, const char *text, uint64_t repeats);
// The line's n characters, as they stand, to the program's handler or
// printed; line has room for a line end and a terminating zero after them.
void handOverLine(bool onStdout, char *line, int n);
