// The Real-Time Testing window, a child of the strip chart: kept whole inside it, its alarm list taking its size.
#pragma once

// Panel callback of the Real-Time Testing window: sized by the user, it stays inside the strip chart and its alarm
// list follows its size.
int size_realtime(int panel, int event, void* data, int d1, int d2);
// Keeps the window whole inside its parent's client area, title bar included: smaller where the parent is smaller,
// and moved in where it stands out; then lays out its alarm list and Hide button for its size.
void fit_realtime_window(int panel);
