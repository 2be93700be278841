// The start/stop toggle and the pause toggle of the strip-chart panel.
#pragma once

int start_stop(int panel, int control, int event, void* data, int d1, int d2);
int pause(int panel, int control, int event, void* data, int d1, int d2);
// The dropped-click callback: a Stop click the window did not take (dimmed, hidden or under a popup) is logged, so that
// a click lost late in a long hold can be told from one never made.
int stop_click_dropped(int panel, int control, int event, void* data, int why, int d2);
// From the acquisition loop's tick, once a finished wafer's test is over: the Stop pressed during it (the toggle
// still off) is carried out.
void stop_pressed_during_test();
// Ends acquisition after the first failure to record (trace file or run table) and says why, once.
void stop_after_failure();
// A stop request (SIGTERM, Ctrl+C): ends acquisition as Stop does, without waiting on any popup or table, and tests
// the wafers real-time testing has not tested yet, the one just stored too.
void end_acquisition_for_exit();
