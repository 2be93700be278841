// The Real-Time Testing window's panel callback.
#pragma once

// Panel callback of the Real-Time Testing window: on a size event the alarm list follows the window.
int size_realtime(int panel, int event, void* data, int d1, int d2);
