// The playback graph records.
#include "core/shared_buffers.h"

std::vector<GraphRecord> GraphInfo;
int GraphInfoEntries = 0;
