// Wafer traces a recording ended without its close-down (kill -9) left past its run's wafer count.
#pragma once

// Counts, in the run table of the working directory, each trace that lies past its run's wafer count and that no
// recording holds: the wafer a killed recording was writing. Nothing is done while run rows wait in the owed-rows
// log (they may hold the count) or when the run table cannot be read.
void count_traces_left();
