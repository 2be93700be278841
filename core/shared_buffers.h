// The playback graph records, which start-up resets.
#pragma once

#include <cstdint>
#include <vector>

// One played trace of the playback graph: its plot handle and channel.
struct GraphRecord {
    std::int32_t plot = 0;
    std::uint8_t channel = 0;
};
extern std::vector<GraphRecord> GraphInfo;
extern int GraphInfoEntries;
