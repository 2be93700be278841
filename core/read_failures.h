// A count of the table reads that failed (busy or unreadable), so that a long task can tell it read everything.
#pragma once

// Counts one read that failed: the table is there but another program held it past the wait, or it is unreadable.
void note_failed_read();
// How many reads have failed so far; a task compares the count before and after.
unsigned long failed_reads();
