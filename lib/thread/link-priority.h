// The communication thread's real-time priority: what setLinkPriority() asks
// for, and what the thread got. The thread applies the wish itself, at its
// start and at its next turn after a change.
#pragma once

// The priority the thread runs at: its SCHED_FIFO or SCHED_RR priority, 0
// under the normal scheduler and while no thread runs. Any thread.
int linkPriorityInForce();

// Communication thread. At its start: notes the scheduling it inherited and
// applies the wish. On each turn: applies a wish that changed (one atomic
// load when none did), and now and then notices a change made from outside
// (chrt). At its end: nothing in force any more.
void startLinkPriority();
void followLinkPriority();
void rereadLinkPriority();
void endLinkPriority();
