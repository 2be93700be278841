// What a recording ended without its close-down (kill -9, a power cut) left of the wafer it was writing.
#pragma once

// At a program's start: the wafer trace a killed recording was writing is counted by its run and kept for its
// real-time test like a wafer a Stop cut short (told once in the log when it cannot be kept); a precoat wafer's run
// row gets the precoat recipe the wafer was recorded under. Only what a kill can have cut is looked at, by key: the
// newest run and the runs the list of untested wafers names, never every run or trace. While run rows wait in the
// owed-rows log (they may hold the count) those runs and the ones the kept rows name are taken up once the ticks have
// written them; nothing is done when the run table cannot be read; a trace a recording holds is its recording's. The temporaries a kill left of the list of untested wafers are cleared.
void count_traces_left();
